// The three list containers of the program: items by value, item pointers
// (optionally owned), and owned item pointers kept sorted on insertion.
#ifndef PELLISTRAD_CORE_ARRAYS_H
#define PELLISTRAD_CORE_ARRAYS_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Order of quickSortArray, heapsort and the sorted insertion: before(a, b)
// is true when a belongs strictly before b. Item types with another order
// specialise this template next to their own definition, before any sort
// of theirs is instantiated.
template <class T>
struct MY_ArrayOrder {
    static bool before(T const& a, T const& b) { return a < b; }
};

namespace my_array_detail {

// A list that cannot get its storage fails as the allocation of any other
// object does: the analysis that asked reports it as out of memory, the run
// driver ends the run with an ERROR in the log and removes its working
// files. The list is left as it was.
[[noreturn]] inline void out_of_memory() { throw std::bad_alloc(); }

inline int checked_slots(long long n) {
    if (n < 0) return 0;
    if (n > INT_MAX) out_of_memory();
    return static_cast<int>(n);
}

// Capacity after a full array of `count` items grows by `delta`.
inline int grown_capacity(int count, int delta) {
    return checked_slots(static_cast<long long>(count) + (delta > 0 ? delta : 1));
}

// Default-constructed items, or null when the storage cannot be had.
template <class T>
T* new_items(int n) {
    if (n < 0) n = 0;
    if (static_cast<std::size_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
    return new (std::nothrow) T[static_cast<std::size_t>(n)];
}

// Pointer slots, all null; raises std::bad_alloc when they cannot be had.
template <class T>
T** new_slots(int n) {
    if (n < 0) n = 0;
    if (static_cast<std::size_t>(n) > SIZE_MAX / sizeof(T*)) out_of_memory();
    T** p = new (std::nothrow) T*[static_cast<std::size_t>(n)]();
    if (!p) out_of_memory();
    return p;
}

// Null slots sort last so that a sort never dereferences one.
template <class T>
bool ptr_before(T* a, T* b) {
    if (!a) return false;
    if (!b) return true;
    return MY_ArrayOrder<T>::before(*a, *b);
}

// 1-based heapsort of a[1..n]; `before` is the strict order. Items are moved
// by assignment only, so item types need a default constructor and
// operator= but no copy constructor.
template <class Slot, class Before>
void heapsort_slots(int n, Slot* a, Before before) {
    if (n < 2 || !a) return;
    int l = n / 2 + 1;
    int ir = n;
    Slot rra;
    for (;;) {
        if (l > 1) {
            --l;
            rra = a[l];
        } else {
            rra = a[ir];
            a[ir] = a[1];
            if (--ir == 1) {
                a[1] = rra;
                return;
            }
        }
        int i = l;
        while (i <= ir / 2) {  // keeps 2*i from overflowing
            int j = i + i;
            if (j < ir && before(a[j], a[j + 1])) ++j;
            if (!before(rra, a[j])) break;
            a[i] = a[j];
            i = j;
        }
        a[i] = rra;
    }
}

// Puts the first extreme item into slot 0, then heapsorts the rest.
template <class Slot, class Before>
void quick_sort_slots(int count, Slot* data, Before before) {
    if (count <= 1) return;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (before(data[i], data[best])) best = i;
    if (best != 0) {
        Slot tmp;
        tmp = data[0];
        data[0] = data[best];
        data[best] = tmp;
    }
    heapsort_slots(count - 1, data, before);
}

}  // namespace my_array_detail

// Items held by value.
template <class T>
class MY_TArrayAsVector {
public:
    T* data;
    int lim;         // slots allocated
    int initSize;    // capacity given at construction
    int count;       // slots in use
    int lowerBound;  // always 0
    int delta;       // growth step

    MY_TArrayAsVector() : data(nullptr), lim(0), initSize(11), count(0), lowerBound(0), delta(10) {
        allocate(11);
    }
    MY_TArrayAsVector(int upper, int step)
        : data(nullptr), lim(0), initSize(0), count(0), lowerBound(0), delta(step) {
        initSize = my_array_detail::checked_slots(static_cast<long long>(upper) + 1);
        allocate(initSize);
    }
    ~MY_TArrayAsVector() { delete[] data; }

    MY_TArrayAsVector(MY_TArrayAsVector const&) = delete;
    MY_TArrayAsVector& operator=(MY_TArrayAsVector const&) = delete;

    // The index must lie inside 0 .. lim - 1; count is not changed.
    T& operator[](int index) { return data[index]; }
    T const& operator[](int index) const { return data[index]; }

    // Returns the new count.
    int Add(T const& item) {
        if (count >= lim) {
            int n = my_array_detail::grown_capacity(count, delta);
            T* fresh = my_array_detail::new_items<T>(n);
            if (!fresh) my_array_detail::out_of_memory();
            for (int i = 0; i < lim; ++i) fresh[i] = data[i];
            // `item` may live in the old storage: copy it before freeing that.
            fresh[count] = item;
            delete[] data;
            data = fresh;
            lim = n;
        } else {
            data[count] = item;
        }
        return ++count;
    }

    // Drops every item; n fresh default items, none in use. Returns n.
    int Reallocate(int n) {
        delete[] data;
        data = nullptr;
        lim = 0;
        count = 0;
        lowerBound = 0;
        allocate(n < 0 ? 0 : n);
        return lim;
    }

    // New capacity n keeping the first min(lim, n) items; 0 (array unchanged)
    // when the storage cannot be had. Items cut off leave the count too.
    int Resize(int n) {
        if (n < 0) return 0;
        T* fresh = my_array_detail::new_items<T>(n);
        if (!fresh) return 0;
        int keep = lim < n ? lim : n;
        for (int i = 0; i < keep; ++i) fresh[i] = data[i];
        delete[] data;
        data = fresh;
        lim = n;
        if (count > n) count = n;
        return n;
    }

    void quickSortArray() {
        my_array_detail::quick_sort_slots(count, data, &MY_ArrayOrder<T>::before);
    }
    void heapsort(int n, T* a) { my_array_detail::heapsort_slots(n, a, &MY_ArrayOrder<T>::before); }

private:
    void allocate(int n) {
        data = my_array_detail::new_items<T>(n);
        if (!data) my_array_detail::out_of_memory();
        lim = n;
    }
};

// Storage and indexing shared by the two pointer arrays.
template <class T>
class MY_TPtrArrayBase {
public:
    T** data;
    int lim;         // slots allocated
    int count;       // slots in use
    int initSize;    // capacity given at construction
    int lowerBound;  // always 0
    int delta;       // growth step
    T* outOfRange;   // what an index outside the storage refers to
    int ownsItems;   // 1: items are deleted by Flush, Detach and destruction

    MY_TPtrArrayBase(MY_TPtrArrayBase const&) = delete;
    MY_TPtrArrayBase& operator=(MY_TPtrArrayBase const&) = delete;

    // Inside the count: that slot. Past the count but inside the capacity:
    // the count grows to index + 1. Outside the storage (negative indices
    // included): the spare slot, which always reads null.
    T*& operator[](int index) {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(lim)) {
            outOfRange = nullptr;
            return outOfRange;
        }
        if (index >= count) count = index + 1;
        return data[index];
    }
    T* operator[](int index) const {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(lim)) return nullptr;
        return data[index];
    }

protected:
    // Capacity upper + 1 (11 by default).
    explicit MY_TPtrArrayBase(int upper = 10, int step = 10)
        : data(nullptr),
          lim(0),
          count(0),
          initSize(0),
          lowerBound(0),
          delta(step),
          outOfRange(nullptr),
          ownsItems(1) {
        initSize = my_array_detail::checked_slots(static_cast<long long>(upper) + 1);
        data = my_array_detail::new_slots<T>(initSize);
        lim = initSize;
    }
    ~MY_TPtrArrayBase() {
        delete_items();
        delete[] data;
    }

    void delete_items() {
        if (ownsItems)
            for (int i = 0; i < count; ++i) delete data[i];
    }

    void append(T* item) {
        if (count >= lim) {
            int n = my_array_detail::grown_capacity(count, delta);
            T** fresh = my_array_detail::new_slots<T>(n);
            if (lim > 0) std::memcpy(fresh, data, sizeof(T*) * static_cast<std::size_t>(lim));
            delete[] data;
            data = fresh;
            lim = n;
        }
        data[count++] = item;
    }
};

// Item pointers, owned unless ownsItems is set to 0.
template <class T>
class MY_TIArrayAsVector : public MY_TPtrArrayBase<T> {
    typedef MY_TPtrArrayBase<T> Base;

public:
    MY_TIArrayAsVector() {}
    MY_TIArrayAsVector(int upper, int step) : Base(upper, step) {}

    // Returns the new count.
    int Add(T* item) {
        this->append(item);
        return this->count;
    }

    // Removes (and deletes, when owning) the item at index; 1 when done, 0 for
    // INT_MAX or any index outside the items in use.
    int Detach(int index) {
        if (index == INT_MAX || index < 0 || index >= this->count) return 0;
        if (this->ownsItems) delete this->data[index];
        for (int i = index + 1; i < this->count; ++i) this->data[i - 1] = this->data[i];
        this->data[--this->count] = nullptr;
        return 1;
    }

    // Deletes the items when owning; keeps the storage.
    void Flush() {
        this->delete_items();
        for (int i = 0; i < this->count; ++i) this->data[i] = nullptr;
        this->count = 0;
        this->lowerBound = 0;
    }

    // Fresh storage of n + 1 null slots; no item is deleted (Flush first).
    int Reallocate(int n) {
        int slots = my_array_detail::checked_slots(static_cast<long long>(n) + 1);
        delete[] this->data;
        this->data = nullptr;
        this->lim = 0;
        this->count = 0;
        this->lowerBound = 0;
        this->data = my_array_detail::new_slots<T>(slots);
        this->lim = slots;
        return slots;
    }

    // Index of the first item whose id equals item's id (byte-wise), INT_MAX
    // when there is none. Only for item types with a text field `id`.
    int Find(T const* item) const {
        if (!item) return INT_MAX;
        for (int i = 0; i < this->count; ++i) {
            T const* held = this->data[i];
            if (held && std::strcmp(held->id.str, item->id.str) == 0) return i;
        }
        return INT_MAX;
    }
    int Find(T const& item) const { return Find(&item); }

    void quickSortArray() {
        my_array_detail::quick_sort_slots(this->count, this->data, &my_array_detail::ptr_before<T>);
    }
    void heapsort(int n, T** a) {
        my_array_detail::heapsort_slots(n, a, &my_array_detail::ptr_before<T>);
    }
};

// Owned item pointers kept in MY_ArrayOrder<T> as they are added; an item
// equal to others goes after them.
template <class T>
class MY_TISArrayAsVector : public MY_TPtrArrayBase<T> {
    typedef MY_TPtrArrayBase<T> Base;

public:
    MY_TISArrayAsVector() {}
    MY_TISArrayAsVector(int upper, int step) : Base(upper, step) {}

    // Returns the position the item ends up at.
    int Add(T* item) {
        this->append(item);
        int pos = this->count - 1;
        T** d = this->data;
        while (pos > 0 && my_array_detail::ptr_before(d[pos], d[pos - 1])) {
            T* tmp = d[pos - 1];
            d[pos - 1] = d[pos];
            d[pos] = tmp;
            --pos;
        }
        return pos;
    }

    // Deletes the items when owning and returns to the initial capacity.
    // Destructors flush, and must not throw: without fresh storage the old
    // one is kept, emptied.
    void Flush() {
        this->delete_items();
        T** fresh = this->lim > this->initSize ? new (std::nothrow)
                                                     T*[static_cast<std::size_t>(this->initSize)]()
                                               : nullptr;
        if (fresh) {
            delete[] this->data;
            this->data = fresh;
            this->lim = this->initSize;
        } else {
            for (int i = 0; i < this->count; ++i) this->data[i] = nullptr;
        }
        this->count = 0;
        this->lowerBound = 0;
    }
};

// Adds an item; a full array grows by at least its own size, so that long
// lists are built in linear time whatever their step.
template <class Array, class Item>
void add_growing(Array& a, const Item& item) {
    if (a.count >= a.lim && a.delta < a.count) {
        const int step = a.delta;
        a.delta = a.count;
        a.Add(item);
        a.delta = step;
    } else {
        a.Add(item);
    }
}

#endif
