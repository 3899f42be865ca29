# Tests of the viewer's widgets, relative to tests/viewer/.
set(PYX_VIEWER_WIDGET_TESTS
    TestRangeSensor.h
    WidgetTestSupport.h
    ViewerArgs.h
    WindowFixture.h
    PyxDrawWidgetTest.cpp
    ScanSceneTest.cpp
    RangeViewWidgetTest.cpp
    CaptureSettingWidgetTest.cpp
    LengthViewWidgetTest.cpp
    ScanInspectionTest.cpp
    ScanStatisticsTest.cpp
    StepPlotTest.cpp
    LinkPanelTest.cpp
)
list(TRANSFORM PYX_VIEWER_WIDGET_TESTS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

