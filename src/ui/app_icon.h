#pragma once

#include <QImage>

// The program's icon: a blue disc with a white Q on white. The tray draws it at 64 pixels; the
// packaged icons are the same design at other sizes.
QImage draw_app_icon(int size = 64);
