#pragma once
// The program's own pictures, painted in code so they are sharp at the small
// sizes the window uses: the toolbar glyphs with their greyed forms, the
// window icon and the two check-box pictures of the grids.
#include <QIcon>
#include <QPixmap>

enum class TGlyph { Exit, Options, Exclude, Scan, Abort, Save, Delete, Help, About };

constexpr int kGlyphSize = 18;

QPixmap GlyphPicture(TGlyph glyph);
// The greyed form of a picture, for a disabled button: desaturated and
// faded, with a white relief below and to the right.
QPixmap GreyedPicture(const QPixmap& normal);
// Both forms, as a button needs them.
QIcon GlyphIcon(TGlyph glyph);
// Two identical sheets, the second behind the first: the window icon.
QIcon ProgramIcon();
// The window icon's picture at any size, for the desktop's theme icons.
QPixmap ProgramPicture(int size);
// 14 x 12, black on transparent: an empty box, or the box with a cross.
QPixmap CheckPicture(bool checked);
// The check box's place on a row that can never be checked: a padlock of
// the check picture's size.
QPixmap LockPicture();
