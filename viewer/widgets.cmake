# Sources of the viewer's widgets, relative to viewer/.
set(PYX_VIEWER_WIDGET_SOURCES
    view/Color.h
    view/DrawData.h
    view/VertexLayer.h
    view/SensorLayer.h
    view/IntensityColourMap.h view/IntensityColourMap.cpp
    panels/ScanStatistics.h panels/ScanStatistics.cpp
    view/ScanReadout.h view/ScanReadout.cpp
    view/ScanMarks.h view/ScanMarks.cpp
    view/ScanOverlay.h view/ScanOverlay.cpp
    view/ScanScene.h view/ScanScene.cpp
    view/ScanRenderer.h view/ScanRenderer.cpp
    view/ScanViewWindow.h view/ScanViewWindow.cpp
    view/PyxDrawWidget.h view/PyxDrawWidget.cpp
    panels/RangeViewWidget.h panels/RangeViewWidget.cpp
    panels/CaptureSettingWidget.h panels/CaptureSettingWidget.cpp panels/CaptureSettingWidget.ui
    panels/LengthViewWidget.h panels/LengthViewWidget.cpp panels/LengthViewWidget.ui
    panels/StepPlot.h panels/StepPlot.cpp
    WindowShortcuts.h WindowShortcuts.cpp
    panels/LinkPlot.h panels/LinkPlot.cpp
    panels/LinkPanel.h panels/LinkPanel.cpp
)
list(TRANSFORM PYX_VIEWER_WIDGET_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
