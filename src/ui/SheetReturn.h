#pragma once

class QQuickItem;

namespace halvern {

// The button that Return presses in a sheet, as on every desktop: the button the keyboard focus
// is on; with the focus on no button of the sheet, its default, which is its highlighted button
// (ThemedButton's mark for it), else a dialog's accepting button (OK among the standard ones).
// None while the focus is in a text field, whose own Return (a line break, or a single-line
// field's accept) comes first.
QQuickItem *sheetReturnButton(QQuickItem *sheetItem, QQuickItem *focus);

} // namespace halvern
