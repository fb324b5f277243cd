/*
 * Checks the order in which names enter a NameTree and how a search walks it. BisectionOrder gives
 * the insertion order for a sorted list, Build inserts in that order, and Insert adds one record
 * at a time in the order given. Search follows less and greater down from the root. The tree
 * points at records that the fixture owns.
 */
#include "catalog/name_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalog/catalog_format.h"
#include "foundation/strings.h"
#include "support/test_files.h"

namespace {

// Filled with -1 first, so that a slot BisectionOrder leaves untouched shows in the comparison.
std::vector<int> Order(int n) {
    std::vector<int> order(static_cast<size_t>(n), -1);
    EXPECT_EQ(BisectionOrder(n, order.data()), 1);
    return order;
}

TEST(BisectionOrder, ListsTheMultiplesOfHalvingStepsThenTheRest) {
    // For 10 the first step is 5 and gives 5, the next is 2 and gives 2, 4, 6, 8. The indices not
    // yet listed follow in rising order: 0, 1, 3, 7, 9.
    EXPECT_EQ(Order(10), (std::vector<int>{5, 2, 4, 6, 8, 0, 1, 3, 7, 9}));
    EXPECT_EQ(Order(16), (std::vector<int>{8, 4, 12, 2, 6, 10, 14, 0, 1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(Order(1), (std::vector<int>{0}));
    EXPECT_EQ(Order(3), (std::vector<int>{0, 1, 2}));  // step 1: nothing before the index order
    EXPECT_EQ(Order(4), (std::vector<int>{2, 0, 1, 3}));
}

TEST(CompareCodeUnits, PlainUnsignedUnitsAndPrefixFirst) {
    EXPECT_LT(CompareCodeUnits(u"AB", u"ABC"), 0);
    EXPECT_GT(CompareCodeUnits(u"a", u"B"), 0);  // 0x61 after 0x42
    EXPECT_GT(CompareCodeUnits(u"\xE9", u"Z"), 0);
    // As signed 16-bit numbers 0xFF01 would be negative and come first.
    EXPECT_GT(CompareCodeUnits(u"\xFF01", u"\x0100"), 0);
    EXPECT_EQ(CompareCodeUnits(u"X", u"X"), 0);
    EXPECT_LT(CompareCodeUnits(nullptr, u"A"), 0);
}

class NameTreeTest : public ::testing::Test {
protected:
    // Each record has its own allocation, so the addresses in pointers and in the tree stay valid
    // while this vector grows.
    std::vector<std::unique_ptr<CatalogFileHeader>> records;
    std::vector<CatalogFileHeader*> pointers;
    NameTree tree;

    void Add(const std::u16string& name) {
        records.push_back(std::make_unique<CatalogFileHeader>());
        StrCopy(records.back()->name, name.c_str(), kMaxPath);
        records.back()->offset = static_cast<int32_t>(records.size() - 1);
        pointers.push_back(records.back().get());
    }
};

TEST_F(NameTreeTest, BuildInsertsInBisectionOrder) {
    // A to J are added in sorted order, as the expected shape needs.
    for (int i = 0; i < 10; ++i) Add(U16(std::string(1, static_cast<char>('A' + i))));
    ASSERT_EQ(tree.Build(pointers.data(), 10), 1);
    EXPECT_EQ(tree.count, 10);
    // Sorted names in the order 5, 2, 4, 6, 8, 0, ...: F at the root, C on its less side with E
    // below C's greater side, G then I down the root's greater side.
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->entry, pointers[5]);
    EXPECT_EQ(tree.root->less->entry, pointers[2]);
    EXPECT_EQ(tree.root->less->greater->entry, pointers[4]);
    EXPECT_EQ(tree.root->greater->entry, pointers[6]);
    EXPECT_EQ(tree.root->greater->greater->entry, pointers[8]);
    EXPECT_EQ(tree.root->less->parent, tree.root);
    for (int i = 0; i < 10; ++i) {
        NameTreeNode* hit = tree.Search(pointers[static_cast<size_t>(i)]->name);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->entry, pointers[static_cast<size_t>(i)]);
    }
}

TEST_F(NameTreeTest, SearchIgnoresAsciiCaseAndFindsTheFirstOfEqualNames) {
    Add(u"TEXTURES\\GRASS.TGA");
    Add(u"MAPS\\A.MAP");
    Add(u"TEXTURES\\GRASS.TGA");
    for (auto* r : pointers) ASSERT_EQ(tree.Insert(r), 1);
    ASSERT_NE(tree.root->greater, nullptr);
    EXPECT_EQ(tree.root->greater->entry, pointers[2]);  // an equal name goes to greater
    EXPECT_EQ(tree.root->less->entry, pointers[1]);
    // The equal name lies below the root on the greater side, so the walk meets the earlier record
    // first.
    NameTreeNode* hit = tree.Search(u"textures\\grass.tga");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->entry, pointers[0]);
    EXPECT_EQ(tree.Search(u"MAPS\\B.MAP"), nullptr);
    EXPECT_EQ(tree.Search(u""), nullptr);
    EXPECT_EQ(tree.Search(nullptr), nullptr);
}

TEST_F(NameTreeTest, EmptyTreeFindsNothingAndClearEmptiesIt) {
    EXPECT_EQ(tree.Search(u"A"), nullptr);
    // 37 and 50 share no factor, so N100 to N149 each appear once, in scattered order: 100, 137,
    // 124 and so on.
    for (int i = 0; i < 50; ++i) Add(U16("N" + std::to_string(100 + (i * 37) % 50)));
    for (auto* r : pointers) ASSERT_EQ(tree.Insert(r), 1);
    // Set by hand to prove that Clear resets it too.
    tree.current = tree.root;
    tree.Clear();
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.current, nullptr);
    EXPECT_EQ(tree.count, 0);
    EXPECT_EQ(tree.Search(u"N100"), nullptr);
    // A cleared tree can be filled again, and the records outlived the clearing.
    ASSERT_EQ(tree.Insert(pointers[0]), 1);
    EXPECT_EQ(tree.root->entry, pointers[0]);
}

}  // namespace
