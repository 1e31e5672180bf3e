#pragma once
// Which formats without signatures a text match may stand for. A text file whose extension
// names exactly one such format is reported as that format rather than as plain text when the
// signature data gives no sign that the format's files are binary: formats given as text (a
// text media type or class, or no class and no media type at all: C headers, Java, logs), and
// formats whose relatives recognised by bytes need no byte a text file cannot hold (TOML, HPGL,
// ESRI colour files, DIF). Relatives are the formats of the same name, or of the same name
// without its last word ("Microsoft Excel Backup": every "Microsoft Excel ..." format).
#include "identify/signature_set.h"

namespace sorrelby::identify {

// Sets Format::binaryKin on every format of `set`, once its signatures are loaded.
void MarkBinaryKin(SignatureSet* set);

// Whether a text match backs up an extension match for `f`, a format without signatures.
bool TextBacked(const Format& f);

}  // namespace sorrelby::identify
