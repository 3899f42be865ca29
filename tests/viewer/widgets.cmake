# Tests of the viewer's widgets, relative to tests/viewer/.
set(PYX_VIEWER_WIDGET_TESTS
    TestRangeSensor.h
    WidgetTestSupport.h
    PyxDrawWidgetTest.cpp
    RangeViewWidgetTest.cpp
    CaptureSettingWidgetTest.cpp
    LengthViewWidgetTest.cpp
)
list(TRANSFORM PYX_VIEWER_WIDGET_TESTS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# The widgets' headers include their generated form headers, which AUTOUIC
# writes into the library's autogen folder: every user of the headers needs it.
if(TARGET pyx_viewer)
    target_include_directories(pyx_viewer PUBLIC
        $<TARGET_PROPERTY:pyx_viewer,BINARY_DIR>/pyx_viewer_autogen/include)
endif()
