#pragma once

#include <QHash>
#include <QList>

namespace inkshade {

// A map that remembers the order in which its keys were first inserted. Replacing the value of a
// key keeps its place; removing a key forgets it.
template <typename K, typename V>
class OrderedMap {
public:
    bool contains(const K& key) const { return values_.contains(key); }
    // The value of `key`, or `fallback` when it has none.
    V value(const K& key, const V& fallback = V()) const { return values_.value(key, fallback); }
    void insert(const K& key, const V& value) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            keys_.append(key);
            values_.insert(key, value);
        } else {
            *it = value;
        }
    }
    void remove(const K& key) {
        if (values_.remove(key)) keys_.removeOne(key);
    }
    // Keeps the entries for which `keep(key)` holds, in their order.
    template <typename Pred>
    void retainKeys(Pred keep) {
        QList<K> kept;
        for (const K& k : keys_) {
            if (keep(k)) {
                kept.append(k);
            } else {
                values_.remove(k);
            }
        }
        keys_ = std::move(kept);
    }
    void clear() {
        keys_.clear();
        values_.clear();
    }
    qsizetype size() const { return keys_.size(); }
    bool isEmpty() const { return keys_.isEmpty(); }
    // The keys in insertion order.
    const QList<K>& keys() const { return keys_; }

    // The same keys in the same order, each with the same value.
    friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

private:
    QList<K> keys_;
    QHash<K, V> values_;
};

}  // namespace inkshade
