#pragma once
// The program's own pictures, painted in code so they are sharp at the small
// sizes the window uses: the toolbar glyphs with their greyed forms, the
// window icon and the two check-box pictures of the grids.
#include <QIcon>
#include <QPixmap>

enum class TGlyph { Exit, Options, Exclude, Scan, Abort, Save, Delete, Help, About };

// The glyphs are drawn on a square of this many units and painted at any
// size, so they stay sharp at a large font and on a high-density screen.
constexpr int kGlyphSize = 18;

QPixmap GlyphPicture(TGlyph glyph, int size = kGlyphSize);
// The greyed form of a picture, for a disabled button: desaturated and
// faded, with a white relief below and to the right.
QPixmap GreyedPicture(const QPixmap& normal);
// Both forms, as a button needs them, painted for a button showing them at
// size on screens of one, two and three device pixels per pixel.
QIcon GlyphIcon(TGlyph glyph, int size = kGlyphSize);
// Two identical sheets, the second behind the first: the window icon.
QIcon ProgramIcon();
// The window icon's picture at any size, for the desktop's theme icons.
QPixmap ProgramPicture(int size);
// 14 x 12, black on transparent: an empty box, or the box with a cross;
// painted at the screen's pixel ratio so it stays sharp when scaled.
QPixmap CheckPicture(bool checked);
// The check box's place on a row that can never be checked: a padlock of
// the check picture's size.
QPixmap LockPicture();
