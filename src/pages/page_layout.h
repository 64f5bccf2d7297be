// Small layout pieces the settings pages share: an edit with its caption above it
// (attached, so the language tables relabel it), and radio buttons in a group box.
#pragma once

#include <QString>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace quenda {

// The English caption the language table gives the control `name`, which the relabelling
// replaces with the chosen language's: a builder that takes it states the caption once.
QString tableCaption(const char* name);

// A caption above a right-aligned edit of `width` pixels.
QLineEdit* captionedEdit(QBoxLayout* into, QWidget* parent, const char* name, const QString& caption,
                         int width = 64);
// The same, into one cell of a grid.
QLineEdit* captionedEdit(QGridLayout* into, int row, int column, QWidget* parent, const char* name,
                         const QString& caption, int width = 64);
// An edit whose caption sits on its left in the same row ("<" between two bounds).
QLineEdit* plainEdit(QWidget* parent, const char* name, int width = 64);
QLabel* attachedLabel(QLineEdit* edit, const QString& caption);
// Two bounds of a hysteresis: the caption, then "low < high".
struct Bounds {
    QLineEdit* low;
    QLineEdit* high;
};
Bounds addBounds(QBoxLayout* into, QWidget* parent, const char* low, const char* high,
                 const QString& caption);

// Two columns on a page that scrolls: side by side where the page is wide enough for
// both, one under the other where it is not, so the page never scrolls sideways.
struct Columns {
    QWidget* body; // parent of the columns' controls
    QVBoxLayout* left;
    QVBoxLayout* right;
};
Columns wrappingColumns(QWidget* page);

// Moves what the page lays out into a frameless scroll area that fills the page: given
// less room than it needs (a small screen), the page scrolls rather than squeezing its
// controls over each other. With room enough it looks and behaves as before.
void scrollWhenSqueezed(QWidget* page);

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title);
QRadioButton* radio(QBoxLayout* into, QWidget* parent, const char* name, const QString& caption);

} // namespace quenda
