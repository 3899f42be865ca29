/*
 * Keeps a tree of named nodes and hands out numbered keys that map to nodes in it. Building walks
 * a path from the root and creates what is missing; reading turns a key into its node under the
 * lock, then picks a value or child by index. Child nodes are held by unique_ptr, so the pointer
 * behind an open key stays valid when more nodes are added. An opened key stays in the map until
 * closeKey() removes it.
 */
#include "connections/discovery/MemoryRegistry.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

// The codes the Windows registry uses for the same failures.
constexpr long NotFound = 2;
constexpr long InvalidKey = 6;
constexpr long MoreData = 234;
constexpr long NoMoreItems = 259;

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::unique_ptr<Node>> children;

    // Null when no child has exactly this name: make() then creates one, while openKey() reports
    // NotFound.
    Node* child(const std::string& child_name) const {
        for (const auto& c : children) {
            if (c->name == child_name) {
                return c.get();
            }
        }
        return nullptr;
    }
};

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// Copies text and a terminating zero into a buffer of *size bytes.
long copyName(const std::string& text, char* buffer, std::uint32_t* size) {
    // The terminator needs room too: a name of 4 characters fits a capacity of 5 but not of 4. On
    // success the size becomes 4, without the zero.
    if (buffer == nullptr || size == nullptr || text.size() + 1 > *size) {
        return MoreData;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *size = static_cast<std::uint32_t>(text.size());
    return 0;
}

}  // namespace

struct MemoryRegistry::pImpl {
    Node root;
    // Guards open_ and next_key_; the tree itself is read-only while keys
    // are read.
    mutable Lock lock;
    std::map<Key, const Node*> open_;
    // Starts above LocalMachine (1) and the invalid key 0, so that find() does not take an opened
    // key for the root.
    Key next_key_ = 16;

    Node* make(const std::string& path) {
        Node* node = &root;
        for (const std::string& part : splitPath(path)) {
            Node* next = node->child(part);
            if (next == nullptr) {
                node->children.push_back(std::make_unique<Node>());
                next = node->children.back().get();
                next->name = part;
            }
            node = next;
        }
        return node;
    }

    // The node behind an open key, or null. Call with lock held.
    const Node* find(Key key) const {
        if (key == LocalMachine) {
            return &root;
        }
        auto it = open_.find(key);
        return it == open_.end() ? nullptr : it->second;
    }

    // The node behind an open key in *out when it has an item at index in
    // its list `items` (values or children): 0, else InvalidKey or
    // NoMoreItems. Call with lock held.
    template <typename Items>
    long withItem(Key key, const Items Node::*items, std::uint32_t index, const Node** out) const {
        const Node* node = find(key);
        if (node == nullptr) {
            return InvalidKey;
        }
        if (index >= (node->*items).size()) {
            return NoMoreItems;
        }
        *out = node;
        return 0;
    }

    void set(const std::string& path, const std::string& name, const std::string& data) {
        Node* node = make(path);
        for (auto& value : node->values) {
            if (value.first == name) {
                value.second = data;
                return;
            }
        }
        node->values.emplace_back(name, data);
    }
};

MemoryRegistry::MemoryRegistry() : pimpl(std::make_unique<pImpl>()) {}

MemoryRegistry::~MemoryRegistry() = default;

void MemoryRegistry::addKey(const std::string& path) {
    pimpl->make(path);
}

void MemoryRegistry::setValue(const std::string& path, const std::string& name,
                              const std::string& text) {
    // The appended zero byte counts as data: "COM3" is stored as 5 bytes, and enumValue() reports
    // a size of 5.
    pimpl->set(path, name, text + '\0');
}

void MemoryRegistry::setRawValue(const std::string& path, const std::string& name,
                                 const std::string& data) {
    pimpl->set(path, name, data);
}

int MemoryRegistry::openKeyCount() const {
    LockGuard guard(pimpl->lock);
    return static_cast<int>(pimpl->open_.size());
}

long MemoryRegistry::openKey(Key parent, const char* subkey, Key* result) {
    LockGuard guard(pimpl->lock);
    const Node* node = pimpl->find(parent);
    if (node == nullptr || result == nullptr) {
        return InvalidKey;
    }
    // A null subkey is read as an empty path: the loop does not run, and the parent's own node is
    // opened under a new key.
    for (const std::string& part : splitPath(subkey == nullptr ? "" : subkey)) {
        node = node->child(part);
        if (node == nullptr) {
            return NotFound;
        }
    }
    const Key key = pimpl->next_key_++;
    pimpl->open_.emplace(key, node);
    *result = key;
    return 0;
}

long MemoryRegistry::enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                               unsigned char* data, std::uint32_t* data_size) {
    LockGuard guard(pimpl->lock);
    const Node* node = nullptr;
    // A nonzero code goes straight back to the caller; past this test, index is within the list.
    if (const long rc = pimpl->withItem(key, &Node::values, index, &node)) {
        return rc;
    }
    const auto& value = node->values[index];
    // The data is checked before the name is copied, so when either does not fit, both sizes stay
    // as the caller set them.
    if (data == nullptr || data_size == nullptr || value.second.size() > *data_size) {
        return MoreData;
    }
    const long rc = copyName(value.first, name, name_size);
    if (rc != 0) {
        return rc;
    }
    std::memcpy(data, value.second.data(), value.second.size());
    *data_size = static_cast<std::uint32_t>(value.second.size());
    return 0;
}

long MemoryRegistry::enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) {
    LockGuard guard(pimpl->lock);
    const Node* node = nullptr;
    if (const long rc = pimpl->withItem(key, &Node::children, index, &node)) {
        return rc;
    }
    return copyName(node->children[index]->name, name, name_size);
}

void MemoryRegistry::closeKey(Key key) {
    LockGuard guard(pimpl->lock);
    // Erasing an unknown key has no effect, so closing a key twice, or closing LocalMachine, which
    // is never in the map, does nothing.
    pimpl->open_.erase(key);
}

}  // namespace vlo
