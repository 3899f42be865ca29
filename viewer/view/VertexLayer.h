#ifndef PYX_VIEWER_VERTEX_LAYER_H
#define PYX_VIEWER_VERTEX_LAYER_H

#include <vector>

// One layer of the scan view's picture: the vertices of one kind of
// primitive, drawn with a single glDrawArrays call. Layers are drawn in their
// order, blended over what the earlier ones left.
//
// Coordinates are view units: the view's centre is (0, 0), x runs to the
// right and y up, and one unit is half the view's height in pixels (so y is
// -1 at the bottom edge and +1 at the top, x is +-width/height at the sides).
struct VertexLayer {
    struct Vertex {
        float x;                        // [view units]
        float y;                        // [view units]
        float red, green, blue, alpha;  // 0..1 each
    };
    enum class Primitive {
        Lines,   // vertices 2k and 2k+1 are the ends of one line, 1 pixel wide
        Points,  // one square point of point_size pixels per vertex
    };

    Primitive primitive = Primitive::Lines;
    float point_size = 1.0f;  // [pixels]; Points only
    std::vector<Vertex> vertices;
};

#endif
