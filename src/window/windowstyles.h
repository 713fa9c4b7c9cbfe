#pragma once

#include <QString>

// Style sheet texts that the window applies at run time, beside those of the form.
namespace windowstyles {

// A folder field at rest, with a lighter background under the mouse.
inline QString normalField()
{
    return QStringLiteral("QLineEdit\n{\nbackground: rgba(255, 255, 255, 0.03);\ncolor:white;\n"
                          "font: 9pt Microsoft YaHei;\nborder:0px;\n}\n\nQLineEdit::hover\n{\n"
                          "background: rgba(255, 255, 255, 0.06);\ncolor:white;\n"
                          "font: 9pt Microsoft YaHei;\nborder:0px;\n}\n");
}

// A folder field being edited: blue frame.
inline QString focusedField()
{
    return QStringLiteral("color:white; background: transparent; border-radius: 2px; border: 1px solid #0078FF; ");
}

// A folder field whose message shows: red frame. The folder check sets the same text with a
// trailing blank.
inline QString errorField()
{
    return QStringLiteral("color:white; background: transparent; border-radius: 2px; border: 1px solid red;");
}
inline QString errorFieldFromCheck()
{
    return errorField() + QLatin1Char(' ');
}

// The workspace field while the workspace cannot change.
inline QString disabledField()
{
    return QStringLiteral("QLineEdit\n{\nbackground: rgba(255, 255, 255, 0.03);\n"
                          "color:rgba(255, 255, 255, 0.3);\nfont: 9pt Microsoft YaHei;\nborder:0px;\n}\n");
}

// The install button area and its text; %1 is the alpha (1 or 0.3).
inline QString installArea()
{
    return QStringLiteral("QWidget#widget_install\n{\nbackground-color:rgba(0, 120, 255, %1);\nborder-radius: 4px;\n}\n");
}
inline QString installText()
{
    return QStringLiteral("color:rgba(255, 255, 255, %1);\nfont:600 9pt Microsoft YaHei;");
}

}  // namespace windowstyles
