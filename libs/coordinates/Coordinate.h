#ifndef VLO_COORDINATE_H
#define VLO_COORDINATE_H

#include <list>
#include <memory>

#include "coordinates/Position.h"

namespace vlo {

// A node in a tree of 2-D frames [mm, rad].
//
// Frames do not own each other. A frame that is destroyed leaves its parent's
// map and detaches its children (they become roots), so no frame is ever left
// pointing at a destroyed one. Not thread-safe: a tree belongs to one thread.
class Coordinate {
public:
    // A root frame.
    Coordinate();
    // A frame registered in parent_frame (may be null: a root) at offset,
    // not relative.
    Coordinate(Coordinate* parent_frame, const Position<long>& offset);
    virtual ~Coordinate();
    Coordinate(const Coordinate&) = delete;
    Coordinate& operator=(const Coordinate&) = delete;

    // Makes this frame the parent of child (not null) and stores or replaces
    // its offset. A relative child's offset is taken from this frame's own
    // position in its parent, turned through its angle.
    void setChild(Coordinate* child, const Position<long>& offset, bool relative);
    void setChild(Coordinate* child, const Position<long>& offset);
    void setChild(Coordinate* child, bool relative);
    void setChild(Coordinate* child);

    // The child frames, ordered by address.
    std::list<Coordinate*> children() const;

    // Where child lies in this frame; (0, 0, 0 rad) when it is not a child.
    Position<long> childPosition(Coordinate* child) const;

    // The origin of this frame expressed in frame (null: the root).
    virtual Position<long> positionIn(Coordinate* frame);

    // p, given in this frame, expressed in frame (null: the root of this
    // frame's tree). (0, 0, 0 rad) when neither frame is an ancestor of the
    // other. Coordinates turned through an angle are rounded up (ceiling).
    Position<long> convert(Coordinate* frame, const Position<long>& p);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
