/*
 * Pins down three growable array templates, one holding values, one holding pointers and one
 * holding pointers in sorted order, through their public count, lim and delta. Each test drives an
 * array through additions, resizing, removal or sorting and compares return values and fields
 * after the steps. Ownership is checked with Tracked::alive, a counter shared by the tests, which
 * is set to 0 before arrays are filled wherever it is read. The order specialisations stand ahead
 * of the tests, since a specialisation must be declared before the first use that would
 * instantiate the general template.
 */
#include "core/arrays.h"
#include "core/cstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Counts live instances so that tests can see which items were deleted.
struct Tracked {
    static int alive;
    int value;
    // The implicit copy constructor does not count, though the destructor of a copy does, so the
    // balance holds only while items are handled through pointers, as the tests do.
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

// Item with a text identifier, as the haplotype list holds.
struct Named {
    my_string id;
    explicit Named(char const* name) : id(name) {}
};

// Probability record kept in descending order.
struct Prob {
    double p;
    // Tells apart records with equal p; the order below ignores it.
    int tag;
};

}  // namespace

template <>
struct MY_ArrayOrder<Tracked> {
    static bool before(Tracked const& a, Tracked const& b) { return a.value < b.value; }
};

template <>
struct MY_ArrayOrder<Prob> {
    static bool before(Prob const& a, Prob const& b) { return a.p > b.p; }
};

namespace {

TEST(MY_TArrayAsVector, GrowthAndCapacity) {
    MY_TArrayAsVector<int> a;
    EXPECT_EQ(a.lim, 11);
    EXPECT_EQ(a.initSize, 11);
    EXPECT_EQ(a.delta, 10);
    EXPECT_EQ(a.count, 0);
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(a.Add(i * 10), i);
    EXPECT_EQ(a.lim, 11);
    // The twelfth item finds 11 slots taken, so capacity grows by delta: 11 + 10 = 21.
    EXPECT_EQ(a.Add(120), 12);
    EXPECT_EQ(a.lim, 21);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a[i], (i + 1) * 10);

    // Capacity is the first argument plus one, so 0 gives one slot; the second item then grows it
    // by the step, 1 + 5 = 6.
    MY_TArrayAsVector<double> b(0, 5);
    EXPECT_EQ(b.lim, 1);
    EXPECT_EQ(b.Add(1.5), 1);
    EXPECT_EQ(b.lim, 1);
    EXPECT_EQ(b.Add(2.5), 2);
    EXPECT_EQ(b.lim, 6);
    EXPECT_EQ(b[0], 1.5);
    EXPECT_EQ(b[1], 2.5);

    // A step of 0 still makes room.
    MY_TArrayAsVector<int> c(0, 0);
    c.Add(1);
    EXPECT_EQ(c.Add(2), 2);
    EXPECT_EQ(c[1], 2);
}

TEST(MY_TArrayAsVector, TextsResizeReallocate) {
    MY_TArrayAsVector<my_string> names(10, 10);
    EXPECT_EQ(names.lim, 11);
    names.Add(my_string("first"));
    for (int i = 1; i < 11; ++i) names.Add(my_string("x"));
    // The array is full: adding its own first item must survive the growth.
    EXPECT_EQ(names.Add(names[0]), 12);
    EXPECT_STREQ(names[11].str, "first");
    EXPECT_STREQ(names[0].str, "first");

    // Resize returns the new capacity. With count and lim both at 3, the next Add must grow the
    // array before it can store.
    EXPECT_EQ(names.Resize(3), 3);
    EXPECT_EQ(names.lim, 3);
    EXPECT_EQ(names.count, 3);  // items cut off leave the count too
    EXPECT_STREQ(names[0].str, "first");
    EXPECT_STREQ(names[2].str, "x");
    EXPECT_EQ(names.Add(my_string("after")), 4);
    EXPECT_STREQ(names[3].str, "after");

    MY_TArrayAsVector<double> v;
    v.Add(1.0);
    v.Add(2.0);
    v.Add(3.0);
    EXPECT_EQ(v.Resize(30), 30);
    EXPECT_EQ(v.count, 3);
    EXPECT_EQ(v[2], 3.0);
    // Reallocate drops the items where Resize keeps them; a negative Resize is refused with 0 and
    // leaves the capacity at 4.
    EXPECT_EQ(v.Reallocate(4), 4);
    EXPECT_EQ(v.lim, 4);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.Resize(-1), 0);
    EXPECT_EQ(v.lim, 4);
}

TEST(MY_TArrayAsVector, QuickSortArray) {
    MY_TArrayAsVector<double> a;
    for (double x : {3.0, 1.0, 2.0, 1.0}) a.Add(x);
    a.quickSortArray();
    std::vector<double> got(a.data, a.data + a.count);
    EXPECT_EQ(got, (std::vector<double>{1.0, 1.0, 2.0, 3.0}));

    // Against the standard sort, over many lengths and duplicate values.
    unsigned seed = 12345;
    // Length 0 covers the empty array, and as only 17 distinct values can be drawn, arrays longer
    // than that must hold duplicates.
    for (int n = 0; n < 60; ++n) {
        MY_TArrayAsVector<double> r;
        std::vector<double> want;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            double x = static_cast<double>((seed >> 16) % 17);
            r.Add(x);
            want.push_back(x);
        }
        r.quickSortArray();
        std::sort(want.begin(), want.end());
        EXPECT_EQ(std::vector<double>(r.data, r.data + r.count), want) << n;
    }

    // Descending order through a specialised order.
    MY_TArrayAsVector<Prob> p;
    p.Add(Prob{0.2, 1});
    p.Add(Prob{0.5, 2});
    p.Add(Prob{0.3, 3});
    p.quickSortArray();
    EXPECT_EQ(p[0].tag, 2);
    EXPECT_EQ(p[1].tag, 3);
    EXPECT_EQ(p[2].tag, 1);
}

TEST(MY_TArrayAsVector, AddGrowingDoublesOnceLongerThanTheStep) {
    // Default capacity 11, step 10: the first growth already doubles (11 > 10).
    MY_TArrayAsVector<int> a;
    MY_TIArrayAsVector<my_string> p;
    const int lims[][2] = {{11, 11}, {12, 22}, {22, 22}, {23, 44}, {45, 88}};
    int added = 0;
    // Each row is a number of items and the capacity expected then. added carries over between
    // rows, so a row adds just the difference: the 12th item takes 11 to 22, where plain Add gave
    // 21, and the 45th takes 44 to 88.
    for (const auto& row : lims) {
        for (; added < row[0]; ++added) {
            add_growing(a, added * 3);
            add_growing(p, new my_string("x"));
        }
        EXPECT_EQ(a.lim, row[1]) << "after " << row[0];
        EXPECT_EQ(p.lim, row[1]) << "after " << row[0];
        EXPECT_EQ(a.delta, 10);
    }
    ASSERT_EQ(a.count, 45);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(a[i], i * 3);
}

TEST(MY_TIArrayAsVector, IndexingExtendsCountOrHitsSpareSlot) {
    MY_TIArrayAsVector<Tracked> a;
    a.Add(new Tracked(1));
    a.Add(new Tracked(2));
    EXPECT_EQ(a.lim, 11);
    // Index 5 is past count but within the 11 slots, so the access raises count from 2 to 6 and
    // the slots between read as null.
    EXPECT_EQ(a[5], nullptr);
    EXPECT_EQ(a.count, 6);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(a[i], nullptr);

    MY_TIArrayAsVector<Tracked> b;
    b.Add(new Tracked(1));
    b.Add(new Tracked(2));
    // Index 11 equals lim and so falls outside: the access gives the spare slot and neither grows
    // the array nor changes count.
    EXPECT_EQ(b[11], nullptr);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b[-1], nullptr);
    EXPECT_EQ(b.count, 2);
    // A write into the spare slot is not seen by the next access.
    Tracked stray(9);
    b[50] = &stray;
    EXPECT_EQ(b[12], nullptr);
    EXPECT_EQ(b[1]->value, 2);
}

TEST(MY_TIArrayAsVector, OwnershipFlushDetachReallocate) {
    Tracked::alive = 0;
    {
        // Starts with 2 + 1 = 3 slots and grows by 1, so five items end at capacity 5.
        MY_TIArrayAsVector<Tracked> owning(2, 1);
        for (int i = 0; i < 5; ++i) owning.Add(new Tracked(i));
        EXPECT_EQ(owning.lim, 5);
        EXPECT_EQ(Tracked::alive, 5);

        // INT_MAX is what Find returns for a missing item, so Detach has to take it as out of
        // range.
        EXPECT_EQ(owning.Detach(INT_MAX), 0);
        EXPECT_EQ(owning.Detach(5), 0);
        EXPECT_EQ(owning.Detach(-1), 0);
        // The array owns its items, so detaching index 1 deletes that one and closes the gap with
        // the order kept.
        EXPECT_EQ(owning.Detach(1), 1);
        EXPECT_EQ(Tracked::alive, 4);
        EXPECT_EQ(owning.count, 4);
        int want[] = {0, 2, 3, 4};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(owning[i]->value, want[i]);

        owning.Flush();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(owning.count, 0);
        EXPECT_EQ(owning.lim, 5);
        // Leaves an item for the destructor at the end of the block, which must bring alive back
        // to 0.
        owning.Add(new Tracked(7));
        owning.Add(nullptr);  // null slots are skipped when deleting
    }
    EXPECT_EQ(Tracked::alive, 0);

    Tracked a(1), b(2);
    {
        MY_TIArrayAsVector<Tracked> borrowed;
        // Has to be cleared before items are removed: a and b are local objects, which an owning
        // array would delete.
        borrowed.ownsItems = 0;
        borrowed.Add(&a);
        borrowed.Add(&b);
        EXPECT_EQ(borrowed.Detach(0), 1);
        EXPECT_EQ(borrowed[0], &b);
        borrowed.Flush();
        EXPECT_EQ(borrowed.count, 0);
        borrowed.Add(&a);
        // The pointer array gives one slot more than asked, 5 for 4, unlike the value array above.
        EXPECT_EQ(borrowed.Reallocate(4), 5);
        EXPECT_EQ(borrowed.lim, 5);
        EXPECT_EQ(borrowed.count, 0);
    }
    EXPECT_EQ(Tracked::alive, 2);
}

TEST(MY_TIArrayAsVector, FindById) {
    MY_TIArrayAsVector<Named> list;
    Named h2("H2");
    EXPECT_EQ(list.Find(&h2), INT_MAX);
    list.Add(new Named("H1"));
    list.Add(new Named("H2"));
    list.Add(new Named("H2"));
    list.Add(new Named("h3"));
    EXPECT_EQ(list.Find(&h2), 1);
    EXPECT_EQ(list.Find(h2), 1);
    Named upper("H3");
    EXPECT_EQ(list.Find(&upper), INT_MAX);  // byte-wise: case matters
    Named prefix("H");
    EXPECT_EQ(list.Find(&prefix), INT_MAX);
    EXPECT_EQ(list.Detach(list.Find(&upper)), 0);
    EXPECT_EQ(list.count, 4);
}

TEST(MY_TIArrayAsVector, QuickSortPointers) {
    MY_TIArrayAsVector<Prob> a;
    double values[] = {0.1, 0.7, 0.4, 0.7, 0.05, 0.9, 0.4};
    for (int i = 0; i < 7; ++i) a.Add(new Prob{values[i], i});
    a.quickSortArray();
    double want[] = {0.9, 0.7, 0.7, 0.4, 0.4, 0.1, 0.05};
    // Only p is compared, which leaves open which of two equal records comes first.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i]->p, want[i]) << i;
}

TEST(MY_TISArrayAsVector, SortedInsertion) {
    MY_TISArrayAsVector<Prob> s(3, 2);
    // Add returns the index where the item landed, not the new count.
    EXPECT_EQ(s.Add(new Prob{5, 0}), 0);
    EXPECT_EQ(s.Add(new Prob{7, 1}), 0);
    EXPECT_EQ(s.Add(new Prob{7, 2}), 1);  // after the equal one
    EXPECT_EQ(s.Add(new Prob{1, 3}), 3);
    int tags[] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i]->tag, tags[i]);
    // 6 goes behind both 7s, to index 2; as the fifth item it exceeds the 3 + 1 slots, and the
    // step of 2 gives 6.
    EXPECT_EQ(s.Add(new Prob{6, 4}), 2);
    EXPECT_EQ(s.lim, 6);

    s.Flush();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.lim, 4);  // back to the initial capacity
    EXPECT_EQ(s.Add(new Prob{2, 5}), 0);

    Tracked::alive = 0;
    {
        MY_TISArrayAsVector<Tracked> owning;
        for (int v : {3, 1, 2}) owning.Add(new Tracked(v));
        EXPECT_EQ(owning[0]->value, 1);
        EXPECT_EQ(owning[2]->value, 3);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Storage that cannot be had raises the allocation failure the analyses
// and the run driver handle, and leaves the list as it was.
TEST(MY_Array, StorageThatCannotBeHadRaisesAndKeepsTheList) {
    EXPECT_THROW({ MY_TIArrayAsVector<int> a(INT_MAX, 10); }, std::bad_alloc);
    EXPECT_THROW({ MY_TISArrayAsVector<int> a(INT_MAX, 10); }, std::bad_alloc);

    // One slot at first; the second item would need INT_MAX + 1 slots.
    MY_TArrayAsVector<int> values(0, INT_MAX);
    values.Add(7);
    EXPECT_THROW(values.Add(8), std::bad_alloc);
    EXPECT_EQ(values.count, 1);
    EXPECT_EQ(values.lim, 1);
    EXPECT_EQ(values[0], 7);

    MY_TIArrayAsVector<Tracked> items(0, INT_MAX);
    Tracked::alive = 0;
    items.Add(new Tracked(3));
    // Kept in a variable because an Add that throws does not take the item over: the caller still
    // has to delete it.
    Tracked* refused = new Tracked(4);
    EXPECT_THROW(items.Add(refused), std::bad_alloc);
    delete refused;
    ASSERT_EQ(items.count, 1);
    EXPECT_EQ(items[0]->value, 3);
    EXPECT_THROW(items.Reallocate(INT_MAX), std::bad_alloc);
    EXPECT_EQ(items.count, 1);
    items.Flush();
    EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
