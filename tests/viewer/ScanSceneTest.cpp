// The scan view's picture as vertex layers, without OpenGL: which grid lines
// a zoom ratio brings, where the sensor and the points land, and which layer
// holds what.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "view/ScanScene.h"

namespace {

// Lines of a layer in one colour.
int linesOfColour(const VertexLayer& layer, float grey, float alpha) {
    int n = 0;
    for (std::size_t i = 0; i + 1 < layer.vertices.size(); i += 2) {
        const VertexLayer::Vertex& v = layer.vertices[i];
        n += (v.red == grey && v.green == grey && v.blue == grey && v.alpha == alpha) ? 1 : 0;
    }
    return n;
}

TEST(ScanScene, GridLevelsAxesAndArcsOfAZoomRatio) {
    // 100 x 100 pixels without pan: the grid spans +-50 pixels times the
    // ratio; each level draws from one spacing below the extent to the extent,
    // vertically and horizontally. The axes, the two blind-sector borders and
    // 31 arcs of 135 segments are always there.
    struct Case {
        double ratio;
        int fine, medium, coarse;  // lines of the 10, 100 and 1000 mm levels
    };
    const Case cases[] = {
        {2.0, 2 * 22, 2 * 4, 2 * 2},
        {4.0, 2 * 42, 2 * 6, 2 * 2},  // the 10 mm level is there, with alpha 0
        {4.01, 0, 2 * 6, 2 * 2},
        {16.5, 0, 0, 2 * 2},
        {32.01, 0, 0, 0},
        {500.0, 0, 0, 0},
    };
    constexpr int kFixed = 4 + 31 * 135;
    for (const Case& c : cases) {
        ScanScene scene;
        ScanScene::View view;
        view.ratio = c.ratio;
        scene.build(view, {});
        const VertexLayer& grid = scene.layers()[ScanScene::kGrid];
        const auto alpha = [&](double threshold) {
            return static_cast<float>(1.0 - c.ratio / threshold);
        };
        EXPECT_EQ(linesOfColour(grid, 0.8f, alpha(4.0)), c.fine) << c.ratio;
        EXPECT_EQ(linesOfColour(grid, 0.6f, alpha(16.0)), c.medium) << c.ratio;
        EXPECT_EQ(linesOfColour(grid, 0.3f, alpha(32.0)), c.coarse) << c.ratio;
        EXPECT_EQ(linesOfColour(grid, 0.3f, 1.0f), kFixed) << c.ratio;
        EXPECT_EQ(grid.vertices.size(), 2u * (c.fine + c.medium + c.coarse + kFixed)) << c.ratio;
        EXPECT_EQ(grid.primitive, VertexLayer::Primitive::Lines);
    }
}

TEST(ScanScene, RaysAndPointsOfTheRecordsFollowZoomAndPan) {
    std::deque<DrawData> records(2);
    records[0].points = {{0, 1000}};
    records[0].color = Color(0.0, 1.0, 0.0, 1.0);
    records[1].points = {{500, 0}, {-500, -250}};
    records[1].color = Color(0.2, 0.2, 1.0, 0.6);

    // 200 x 100 pixels at 20 mm per pixel: 1000 mm are one view unit (half
    // the height); the pan moves the sensor by 300 and -100 mm.
    ScanScene::View view;
    view.width = 200;
    view.height = 100;
    view.ratio = 20.0;
    view.x_offset = 300.0;
    view.y_offset = -100.0;
    ScanScene scene;
    scene.build(view, records);

    const VertexLayer& rays = scene.layers()[ScanScene::kRays];
    ASSERT_EQ(rays.vertices.size(), 6u);
    struct Expected {
        float x0, y0, x1, y1;
        Color color;
    };
    const Expected expected[] = {{0.3f, -0.1f, 0.3f, 0.9f, records[0].color},
                                 {0.3f, -0.1f, 0.8f, -0.1f, records[1].color},
                                 {0.3f, -0.1f, -0.2f, -0.35f, records[1].color}};
    for (std::size_t i = 0; i < 3; ++i) {
        const VertexLayer::Vertex& from = rays.vertices[2 * i];
        const VertexLayer::Vertex& to = rays.vertices[2 * i + 1];
        const Expected& e = expected[i];
        EXPECT_FLOAT_EQ(from.x, e.x0) << i;
        EXPECT_FLOAT_EQ(from.y, e.y0) << i;
        EXPECT_FLOAT_EQ(to.x, e.x1) << i;
        EXPECT_FLOAT_EQ(to.y, e.y1) << i;
        EXPECT_FLOAT_EQ(to.green, static_cast<float>(e.color.green)) << i;
        EXPECT_FLOAT_EQ(to.alpha, static_cast<float>(e.color.alpha)) << i;
    }

    const VertexLayer& points = scene.layers()[ScanScene::kPoints];
    EXPECT_EQ(points.primitive, VertexLayer::Primitive::Points);
    ASSERT_EQ(points.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(points.vertices[2].x, -0.2f);
    EXPECT_FLOAT_EQ(points.vertices[2].y, -0.35f);
    for (const VertexLayer::Vertex& v : points.vertices) {
        EXPECT_EQ(v.red, 1.0f);
        EXPECT_EQ(v.green, 0.0f);
        EXPECT_EQ(v.alpha, 1.0f);
    }
    EXPECT_FLOAT_EQ(points.point_size, 1.4f);

    // Points only, and bigger points close up; the same scene object reused.
    view.rays = false;
    view.ratio = 0.1;
    scene.build(view, records);
    EXPECT_TRUE(scene.layers()[ScanScene::kRays].vertices.empty());
    EXPECT_EQ(scene.layers()[ScanScene::kPoints].vertices.size(), 3u);
    EXPECT_FLOAT_EQ(scene.layers()[ScanScene::kPoints].point_size, 14.0f);

    // Rays only; a point size of the user's own.
    view.rays = true;
    view.points = false;
    scene.build(view, records);
    EXPECT_FALSE(scene.layers()[ScanScene::kRays].vertices.empty());
    EXPECT_TRUE(scene.layers()[ScanScene::kPoints].vertices.empty());
    view.points = true;
    view.point_size = 6.0;
    scene.build(view, records);
    EXPECT_FLOAT_EQ(scene.layers()[ScanScene::kPoints].point_size, 6.0f);
}

// The records' sensor away from the origin: its rays and blind-sector
// borders start at its place, the grid's axes stay at the world's origin.
// A further sensor: its rays and points in its colour from its origin, a
// cross there, its heading and its borders; grey once lost.
TEST(ScanScene, SensorsAwayFromTheOriginDrawFromTheirPlace) {
    std::deque<DrawData> records(1);
    records[0].points = {{1000, 1000}};
    records[0].color = Color(0.2, 0.2, 1.0, 0.6);
    ScanScene::View view;  // 100 x 100 pixels at 20 mm per pixel: 1000 mm per view unit
    view.sensor_x = 500.0;
    view.sensor_y = -500.0;
    view.border_first = 0.0;
    view.border_last = M_PI;
    SensorLayer other;
    other.points = {{0, 2000}};
    other.origin_x = 0.0;
    other.origin_y = 1000.0;
    other.heading = -M_PI / 2;
    other.border_first = 0.0;
    other.border_last = M_PI;
    other.colour = Color(0.0, 0.62, 0.0);
    std::vector<SensorLayer> sensors{other};
    ScanScene scene;
    scene.build(view, records, nullptr, &sensors);

    const VertexLayer& rays = scene.layers()[ScanScene::kRays];
    ASSERT_EQ(rays.vertices.size(), 2u);
    EXPECT_FLOAT_EQ(rays.vertices[0].x, 0.5f);
    EXPECT_FLOAT_EQ(rays.vertices[0].y, -0.5f);
    // The axes, then the borders from the sensor's place.
    const std::vector<VertexLayer::Vertex>& grid = scene.layers()[ScanScene::kGrid].vertices;
    const auto line = [&](float x0, float y0) {
        for (std::size_t i = 0; i + 1 < grid.size(); i += 2) {
            if (grid[i].x == x0 && grid[i].y == y0 && grid[i].x != grid[i + 1].x) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(line(0.5f, -0.5f)) << "no border from the sensor's place";

    const VertexLayer& lines = scene.layers()[ScanScene::kSensorLines];
    const VertexLayer& points = scene.layers()[ScanScene::kSensorPoints];
    // A ray, two arms of the cross, the heading and two borders.
    ASSERT_EQ(lines.vertices.size(), 2u * 6);
    EXPECT_FLOAT_EQ(lines.vertices[0].x, 0.0f);
    EXPECT_FLOAT_EQ(lines.vertices[0].y, 1.0f);
    EXPECT_FLOAT_EQ(lines.vertices[1].y, 2.0f);
    EXPECT_FLOAT_EQ(lines.vertices[0].green, 0.62f);
    EXPECT_LT(lines.vertices[0].alpha, 0.5f) << "a further sensor's rays are faint";
    const VertexLayer::Vertex& heading_end = lines.vertices[7];
    EXPECT_NEAR(heading_end.x, 0.0f, 1e-6);
    EXPECT_LT(heading_end.y, 1.0f) << "the heading points down";
    EXPECT_EQ(heading_end.alpha, 1.0f);
    ASSERT_EQ(points.vertices.size(), 1u);
    EXPECT_EQ(points.primitive, VertexLayer::Primitive::Points);
    EXPECT_FLOAT_EQ(points.vertices[0].y, 2.0f);
    EXPECT_FLOAT_EQ(points.vertices[0].green, 0.62f);

    sensors[0].stale = true;
    scene.build(view, records, nullptr, &sensors);
    const VertexLayer::Vertex& grey = scene.layers()[ScanScene::kSensorPoints].vertices[0];
    EXPECT_EQ(grey.red, grey.green);
    EXPECT_EQ(grey.green, grey.blue);
    // Without further sensors the layers stay empty.
    scene.build(view, records);
    EXPECT_TRUE(scene.layers()[ScanScene::kSensorLines].vertices.empty());
    EXPECT_TRUE(scene.layers()[ScanScene::kSensorPoints].vertices.empty());
}

TEST(ScanScene, AnyRatioAndPanGiveFiniteBoundedVertices) {
    // setZoomRatio() stores any value and a drag can pan without limit: the
    // scene stays small and every coordinate a finite float.
    struct Case {
        double ratio, x_offset, y_offset;
    };
    const Case cases[] = {
        {1e-300, 0, 0},     {-5.0, 0, 0},          {0.0, 0, 0},          {1e300, 0, 0},
        {4.0, 9e18, -9e18}, {0.05, -1e300, 1e300}, {std::nan(""), 0, 0},
    };
    std::deque<DrawData> records(1);
    records[0].points = {{2147483647L, -2147483647L}, {1, 1}};
    for (const Case& c : cases) {
        ScanScene::View view;
        view.ratio = c.ratio;
        view.x_offset = c.x_offset;
        view.y_offset = c.y_offset;
        ScanScene scene;
        scene.build(view, records);
        std::size_t total = 0;
        for (const VertexLayer& layer : scene.layers()) {
            total += layer.vertices.size();
            for (const VertexLayer::Vertex& v : layer.vertices) {
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.ratio;
            }
        }
        EXPECT_LT(total, 20000u) << c.ratio;
    }
}

}  // namespace
