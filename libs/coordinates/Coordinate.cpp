/*
 * Keeps a tree of frames and converts poses along it. Each frame's private part holds its parent
 * and a map of its children's offsets, and setChild() and the destructor keep the two sides in
 * step. A conversion first collects the poses on the way from one frame up to the other, then
 * applies them in order, or undoes them in reverse when the target lies below.
 */
#include "coordinates/Coordinate.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "coordinates/Truncate.h"

namespace vlo {

namespace {

// What a parent stores for one child. The offset is kept as given; a relative one is resolved on
// each read, so it follows later moves of the parent.
struct ChildFrame {
    Coordinate* frame = nullptr;
    Position<long> offset;
    bool relative = false;
};

// (x, y) turned through a, each coordinate rounded up.
void turn(long& x, long& y, double a) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Both results need the old x and y, so these copies are taken before x is overwritten. With a
    // = 0.5, (100, 0) gives 87.76 and 47.94, hence (88, 48).
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    x = ceilToLong(c * dx - s * dy);
    y = ceilToLong(s * dx + c * dy);
}

// Walks from `from` up through the parents until `to` (null: the root) and
// collects the entries of step 2 of the conversion. False when `to` is not
// met. A cycle in the parent chain ends the walk as a failure.
template <typename ParentOf, typename EntryOf>
bool collectEntries(Coordinate* from, Coordinate* to, ParentOf parent_of, EntryOf entry_of,
                    std::vector<Position<long>>& entries) {
    // No frame is its own child, so this first entry is the zero pose and moves nothing.
    entries.push_back(entry_of(from, from));
    std::set<Coordinate*> visited{from};
    Coordinate* current = from;
    while (current != to) {
        Coordinate* parent = parent_of(current);
        if (!parent) {
            // The root was reached without meeting the target, which is a success only if the root
            // was asked for.
            return to == nullptr;
        }
        if (!visited.insert(parent).second) {
            return false;
        }
        entries.push_back(entry_of(parent, current));
        current = parent;
    }
    return true;
}

}  // namespace

struct Coordinate::pImpl {
    Coordinate* owner_;
    Coordinate* parent_ = nullptr;
    std::map<Coordinate*, ChildFrame> children_;

    explicit pImpl(Coordinate* owner) : owner_(owner) {}
};

Coordinate::Coordinate() : pimpl(std::make_unique<pImpl>(this)) {}

Coordinate::Coordinate(Coordinate* parent_frame, const Position<long>& offset)
    : pimpl(std::make_unique<pImpl>(this)) {
    // Only the address of this frame is stored, so it can be registered while a derived class is
    // still under construction.
    if (parent_frame) {
        parent_frame->setChild(this, offset, false);
    }
}

Coordinate::~Coordinate() {
    if (pimpl->parent_) {
        pimpl->parent_->pimpl->children_.erase(this);
    }
    for (auto& entry : pimpl->children_) {
        entry.first->pimpl->parent_ = nullptr;
    }
}

void Coordinate::setChild(Coordinate* child, const Position<long>& offset, bool relative) {
    if (!child || child == this) {
        return;
    }
    Coordinate* old_parent = child->pimpl->parent_;
    // Under the same parent nothing needs erasing, because the assignment below replaces the
    // entry.
    if (old_parent && old_parent != this) {
        old_parent->pimpl->children_.erase(child);
    }
    child->pimpl->parent_ = this;
    pimpl->children_[child] = ChildFrame{child, offset, relative};
}

void Coordinate::setChild(Coordinate* child, const Position<long>& offset) {
    setChild(child, offset, false);
}

void Coordinate::setChild(Coordinate* child, bool relative) {
    setChild(child, Position<long>(), relative);
}

void Coordinate::setChild(Coordinate* child) {
    setChild(child, Position<long>(), false);
}

std::list<Coordinate*> Coordinate::children() const {
    std::list<Coordinate*> result;
    for (const auto& entry : pimpl->children_) {
        result.push_back(entry.first);
    }
    return result;
}

Position<long> Coordinate::childPosition(Coordinate* child) const {
    auto it = pimpl->children_.find(child);
    if (it == pimpl->children_.end()) {
        return Position<long>();
    }
    const ChildFrame& entry = it->second;
    if (!entry.relative) {
        return entry.offset;
    }
    // For a root this is the zero pose, so a relative offset then reads like a plain one. With
    // this frame at (100, 50, 0 rad) in its parent, a relative child at (10, 5) lies at (110, 55).
    const Position<long> p = pimpl->owner_->positionIn(pimpl->parent_);
    long rx = entry.offset.x;
    long ry = entry.offset.y;
    turn(rx, ry, p.angle.radians());
    return Position<long>(p.x + rx, p.y + ry, p.angle + entry.offset.angle);
}

Position<long> Coordinate::positionIn(Coordinate* frame) {
    return convert(frame, Position<long>());
}

Position<long> Coordinate::convert(Coordinate* frame, const Position<long>& p) {
    if (frame == this) {
        return p;
    }
    auto parent_of = [](Coordinate* c) { return c->pimpl->parent_; };
    auto entry_of = [](Coordinate* parent, Coordinate* child) {
        return parent->childPosition(child);
    };

    std::vector<Position<long>> entries;
    if (collectEntries(this, frame, parent_of, entry_of, entries)) {
        Position<long> r = p;
        // Turn first, then shift: each offset is already in the axes of the parent. Through a
        // frame at (1000, 0, 0.5 rad), (100, 0) becomes (88, 48) and then (1088, 48).
        for (const Position<long>& e : entries) {
            turn(r.x, r.y, e.angle.radians());
            r.x += e.x;
            r.y += e.y;
            r.angle += e.angle;
        }
        return r;
    }

    // The other direction: this frame is an ancestor of frame. Undo, from
    // the last entry back to the first, what the forward conversion from
    // frame up to this frame would apply.
    entries.clear();
    if (frame && collectEntries(frame, this, parent_of, entry_of, entries)) {
        Position<long> r = p;
        // Shift and turn swap places here as well as the entries. Rounding up at each turn means
        // the way back need not be exact: (1088, 48) from the example above returns as (101, 0).
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            r.x -= it->x;
            r.y -= it->y;
            turn(r.x, r.y, -it->angle.radians());
            r.angle -= it->angle;
        }
        return r;
    }
    return Position<long>();
}

}  // namespace vlo
