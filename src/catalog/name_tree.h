// An unbalanced binary search tree over the names of a catalog's directory records. Insertion
// orders names by plain UTF-16 code-unit order (a proper prefix first; equal names go to the
// greater side); search matches a name regardless of the case of ASCII letters, so of several
// records with one name the one inserted first is found. The tree owns its nodes, not the
// records.
#pragma once

struct CatalogFileHeader;

struct NameTreeNode {
    NameTreeNode* greater = nullptr;  // names ordered at or after this node's
    NameTreeNode* less = nullptr;     // names ordered before this node's
    NameTreeNode* parent = nullptr;
    CatalogFileHeader* entry = nullptr;
};

class NameTree {
public:
    NameTree() = default;
    NameTree(const NameTree&) = delete;
    NameTree& operator=(const NameTree&) = delete;
    ~NameTree() { Clear(); }

    // Inserts a node for entry; 1, or 0 when no node can be allocated.
    int Insert(CatalogFileHeader* entry);

    // Clears the tree and inserts entries[0 .. n-1] in bisection order (BisectionOrder), so that
    // entries sorted by name give a tree of near-minimal height. 1, or 0 when memory ran out
    // (the tree then holds the entries inserted so far).
    int Build(CatalogFileHeader* const* entries, int n);

    // The node whose name equals key by the ASCII case rule, found along the code-unit order
    // from the root; null for an empty tree, an empty key, or when the walk ends without one.
    NameTreeNode* Search(const char16_t* key) const;

    // Frees every node; the tree is empty and has no current node.
    void Clear();

    NameTreeNode* root = nullptr;
    NameTreeNode* current = nullptr;  // the catalog's current entry
    int count = 0;
};

// Fills order[0 .. n-1] with the indices 0 .. n-1 in the order Build inserts them: for step =
// n / 2, halved while above 1, the unmarked multiples of step below n; then every index left, in
// increasing order. For n = 10: 5, 2, 4, 6, 8, 0, 1, 3, 7, 9. 1, or 0 when memory ran out.
int BisectionOrder(int n, int* order);

// Plain UTF-16 code-unit order: < 0 when a is ordered before b, 0 when equal, > 0 after.
int CompareCodeUnits(const char16_t* a, const char16_t* b);
