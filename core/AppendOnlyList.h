// A list whose copies share the elements they have in common: one store that only ever grows at its end.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include <QVector>

// Copying costs nothing: the copies share one store, each seeing the first size() elements of it.
// An append by the copy that reaches the store's end (the only one that grows, as a rule) is made in
// place, unseen by the shorter copies; any other copy first takes a store of its own. So the records
// of a caption split off keep what they had while the next caption grows, and neither copies the
// other's elements. An append may move the elements: hold no pointer into a list across one. One
// thread writes while a stream is read; afterwards every copy is only read.
template <typename T>
class AppendOnlyList {
public:
    AppendOnlyList() = default;
    AppendOnlyList(std::initializer_list<T> items)
        : m_store(std::make_shared<std::vector<T>>(items)), m_size(int(items.size()))
    {
    }
    AppendOnlyList(const QVector<T> &items)
        : m_store(std::make_shared<std::vector<T>>(items.cbegin(), items.cend())), m_size(int(items.size()))
    {
    }

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const T &operator[](int index) const { return (*m_store)[size_t(index)]; }
    const T &first() const { return (*m_store)[0]; }
    const T *begin() const { return m_store ? m_store->data() : nullptr; }
    const T *end() const { return m_store ? m_store->data() + m_size : nullptr; }

    void append(const T &item)
    {
        if (!m_store || m_store->size() != size_t(m_size))
            m_store = std::make_shared<std::vector<T>>(begin(), end());
        m_store->push_back(item);
        ++m_size;
    }

    // Whether the two lists keep their elements in one store (the bookkeeping the tests look at).
    bool sharesStoreWith(const AppendOnlyList &other) const { return m_store && m_store == other.m_store; }

private:
    std::shared_ptr<std::vector<T>> m_store;
    int m_size = 0;
};
