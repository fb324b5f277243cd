/*
 * Finds directory records by name through a binary tree that is not rebalanced, so insertion order
 * decides its shape. Build picks that order with BisectionOrder, which puts middle entries of a
 * sorted list near the root. Insert and Search both steer by CompareCodeUnits, and that shared
 * order lets a search follow the path an insertion took.
 */
#include "catalog/name_tree.h"

#include <new>

#include "catalog/catalog_format.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

int CompareCodeUnits(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    // Testing *a alone is enough: if b ends first, its zero differs from *a and stops the loop.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(static_cast<uint16_t>(*a)) - static_cast<int>(static_cast<uint16_t>(*b));
}

int BisectionOrder(int n, int* order) {
    if (n <= 0) return 1;
    unsigned char* marked = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(n)));
    if (!marked) return 0;
    for (int i = 0; i < n; ++i) marked[i] = 0;
    int next = 0;
    for (int step = n / 2; step > 1; step /= 2) {
        for (int i = step; i < n; i += step) {
            // A smaller step can land on an index already taken: for n = 12 the steps are 6 and 3,
            // and 6 is a multiple of both.
            if (marked[i]) continue;
            marked[i] = 1;
            order[next++] = i;
        }
    }
    for (int i = 0; i < n; ++i)
        if (!marked[i]) order[next++] = i;
    FreeMemory(marked);
    return 1;
}

int NameTree::Build(CatalogFileHeader* const* entries, int n) {
    Clear();
    if (n <= 0) return 1;
    int* order = static_cast<int*>(AllocMemory(static_cast<size_t>(n) * sizeof(int)));
    if (!order) return 0;
    int ok = BisectionOrder(n, order);
    for (int k = 0; ok && k < n; ++k) ok = Insert(entries[order[k]]);
    FreeMemory(order);
    return ok;
}

int NameTree::Insert(CatalogFileHeader* entry) {
    NameTreeNode* node = new (std::nothrow) NameTreeNode;
    if (!node) return 0;
    node->entry = entry;
    ++count;
    if (!root) {
        root = node;
        return 1;
    }
    NameTreeNode* at = root;
    for (;;) {
        NameTreeNode** child = CompareCodeUnits(entry->name, at->entry->name) < 0 ? &at->less : &at->greater;
        if (!*child) {
            *child = node;
            node->parent = at;
            return 1;
        }
        at = *child;
    }
}

NameTreeNode* NameTree::Search(const char16_t* key) const {
    if (!root || StrIsEmpty(key)) return nullptr;
    NameTreeNode* at = root;
    while (at) {
        if (StrEquals(at->entry->name, key, 0)) return at;
        // The match ignores ASCII case but the turn does not, so names off the key's code-unit
        // path are not tested.
        at = CompareCodeUnits(at->entry->name, key) < 0 ? at->greater : at->less;
    }
    return nullptr;
}

void NameTree::Clear() {
    // Iterative, since a tree over a directory in unlucky order may be as deep as it is large.
    NameTreeNode* at = root;
    while (at) {
        if (at->less) {
            at = at->less;
        } else if (at->greater) {
            at = at->greater;
        } else {
            NameTreeNode* parent = at->parent;
            // Unlinking the leaf first lets the walk, back at the parent, go on to the other child
            // or free the parent next.
            if (parent) (parent->less == at ? parent->less : parent->greater) = nullptr;
            delete at;
            at = parent;
        }
    }
    root = nullptr;
    current = nullptr;
    count = 0;
}
