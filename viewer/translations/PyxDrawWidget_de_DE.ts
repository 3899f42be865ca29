<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CaptureSettingWidgetForm</name>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="19"/>
        <source>Data Capture Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="30"/>
        <source>Load settings from sensor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="59"/>
        <source>Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="65"/>
        <source>Intensity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="72"/>
        <source>GD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="79"/>
        <source>MD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="102"/>
        <source>Parameter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="108"/>
        <source>Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="129"/>
        <source>-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="168"/>
        <source>Cluster count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="202"/>
        <source>Frame skips</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="236"/>
        <source>Capture times</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="247"/>
        <source>Continuous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="314"/>
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="320"/>
        <source>Front</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="332"/>
        <source>Not implemented.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="356"/>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="386"/>
        <source>&amp;Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../CaptureSettingWidget.ui" line="393"/>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectWidget</name>
    <message>
        <location filename="../ConnectWidget.cpp" line="41"/>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../ConnectWidget.cpp" line="49"/>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectWidgetForm</name>
    <message>
        <location filename="../ConnectWidget.ui" line="14"/>
        <location filename="../ConnectWidget.ui" line="56"/>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../ConnectWidget.ui" line="42"/>
        <source>Rescan the serial ports</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LengthViewWidget</name>
    <message>
        <location filename="../LengthViewWidget.cpp" line="39"/>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.cpp" line="112"/>
        <source>Save length data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.cpp" line="112"/>
        <source>CSV (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LengthViewWidgetForm</name>
    <message>
        <location filename="../LengthViewWidget.ui" line="19"/>
        <source>Measured Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.ui" line="27"/>
        <source>Data Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.ui" line="50"/>
        <source>Distance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.ui" line="55"/>
        <source>Intensity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.ui" line="81"/>
        <source>&amp;Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../LengthViewWidget.ui" line="88"/>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PyxViewerWindow</name>
    <message>
        <location filename="../PyxViewerWindow.cpp" line="331"/>
        <source>X: %1 [mm], Y: %2 [mm]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.cpp" line="335"/>
        <source>About PYX Viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.cpp" line="336"/>
        <source>&lt;h2&gt;PYX Viewer ($Rev: 381 $)&lt;/h2&gt;&lt;p&gt;Demo Application for PYX sensor&lt;/p&gt;&lt;p&gt;Report bugs to &amp;lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.cpp" line="339"/>
        <source>&amp;gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PyxViewerWindowForm</name>
    <message>
        <location filename="../PyxViewerWindow.ui" line="19"/>
        <source>PYX Viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="30"/>
        <location filename="../PyxViewerWindow.ui" line="65"/>
        <source>dummy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="76"/>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="82"/>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="89"/>
        <source>&amp;Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="96"/>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="108"/>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="111"/>
        <source>Ctrl+Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="116"/>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="121"/>
        <source>Zoom in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="124"/>
        <source>Shift+&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="129"/>
        <source>Zoom out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="132"/>
        <source>Shift+&lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="140"/>
        <source>&amp;Data Capture Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../PyxViewerWindow.ui" line="148"/>
        <source>&amp;Measured Data</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RangeViewWidget</name>
    <message>
        <location filename="../RangeViewWidget.cpp" line="128"/>
        <source>no range parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../RangeViewWidget.cpp" line="139"/>
        <location filename="../RangeViewWidget.cpp" line="140"/>
        <source>%1[deg]</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
