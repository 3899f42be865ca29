# Sources of the viewer's widgets, relative to viewer/.
set(PYX_VIEWER_WIDGET_SOURCES
    Color.h
    DrawData.h
    VertexLayer.h
    IntensityColourMap.h IntensityColourMap.cpp
    ScanStatistics.h ScanStatistics.cpp
    ScanReadout.h ScanReadout.cpp
    ScanMarks.h ScanMarks.cpp
    ScanOverlay.h ScanOverlay.cpp
    ScanScene.h ScanScene.cpp
    ScanRenderer.h ScanRenderer.cpp
    ScanViewWindow.h ScanViewWindow.cpp
    PyxDrawWidget.h PyxDrawWidget.cpp
    RangeViewWidget.h RangeViewWidget.cpp
    CaptureSettingWidget.h CaptureSettingWidget.cpp CaptureSettingWidget.ui
    LengthViewWidget.h LengthViewWidget.cpp LengthViewWidget.ui
    WindowShortcuts.h WindowShortcuts.cpp
)
list(TRANSFORM PYX_VIEWER_WIDGET_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
