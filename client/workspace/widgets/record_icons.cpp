/*
 * Maps each record kind to a glyph and a colour, and turns that into an icon the first time the
 * kind is asked for. iconSpec is a plain lookup without state; getIcon keeps its results in a
 * cache that lives as long as the program.
 */
#include "workspace/widgets/record_icons.h"

#include <QHash>

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;
using app::Glyph;

std::optional<IconSpec> iconSpec(pb::RecordType typ) {
  switch (typ) {
    case pb::RECORD_TYPE_DIRECTORY: return IconSpec{Glyph::Folder, kFolderOrange};
    case pb::RECORD_TYPE_FILE: return IconSpec{Glyph::Document, std::nullopt};
    case pb::RECORD_TYPE_ARCHIVE: return IconSpec{Glyph::Archive, std::nullopt};
    case pb::RECORD_TYPE_ARCHIVE_ARCHIVE: return IconSpec{Glyph::Archive, kVirtualPurple};
    case pb::RECORD_TYPE_ARCHIVE_DIRECTORY:
    case pb::RECORD_TYPE_VIRTUAL_DIRECTORY: return IconSpec{Glyph::Folder, kVirtualPurple};
    case pb::RECORD_TYPE_ARCHIVE_FILE:
    case pb::RECORD_TYPE_VIRTUAL_FILE: return IconSpec{Glyph::Document, kVirtualPurple};
    case pb::RECORD_TYPE_VIRTUAL_GROUPING: return IconSpec{Glyph::Grouping, kVirtualPurple};
    case pb::RECORD_TYPE_VIRTUAL_POINTER: return IconSpec{Glyph::Pointer, kVirtualPurple};
    default: return std::nullopt;
  }
}

QIcon getIcon(pb::RecordType typ) {
  // Trees can hold many thousands of items; draw each kind's icon once.
  static QHash<int, QIcon> cache;
  auto it = cache.find(typ);
  if (it != cache.end()) return *it;
  const std::optional<IconSpec> spec = iconSpec(typ);
  // A kind without a spec gets a null QIcon, which is cached like the others. The default colour
  // is read here, at the first request, and stays in the cached icon.
  QIcon icon = spec ? app::glyphIcon(spec->glyph, spec->colour.value_or(app::defaultIconColour())) : QIcon();
  cache.insert(typ, icon);
  return icon;
}

}  // namespace sorrelby::workspace
