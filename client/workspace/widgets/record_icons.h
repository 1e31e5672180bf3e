#pragma once
// Icon per record kind: orange folders on disk, purple for anything that does not exist as such
// on disk (inside an archive, or made in the workspace).
#include <QColor>
#include <QIcon>
#include <optional>

#include "app/glyphs.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

inline const QColor kFolderOrange{0xFF, 0x7F, 0x3E};
inline const QColor kVirtualPurple{0x60, 0x4C, 0xC3};

struct IconSpec {
  app::Glyph glyph;
  std::optional<QColor> colour;  // none: the theme's icon colour
};

// None for kinds shown without an icon (schema, root, virtual archive, unspecified).
std::optional<IconSpec> iconSpec(::sorrelby::v1::RecordType typ);
QIcon getIcon(::sorrelby::v1::RecordType typ);

}  // namespace sorrelby::workspace
