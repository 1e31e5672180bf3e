#pragma once
// Small line-art icons drawn in code, so record kinds can carry their own colours.
#include <QColor>
#include <QIcon>

namespace sorrelby::app {

enum class Glyph {
  Folder, Document, Archive, Grouping, Pointer,
  Workspace, Analysis, DataEntry, Checklist, Globe, Tasks, Settings,
  ArrowRight, ArrowLeft, Menu,
};

QIcon glyphIcon(Glyph glyph, const QColor& colour);
// The theme's icon colour.
QColor defaultIconColour();

}  // namespace sorrelby::app
