#pragma once

// The text of an "iXML" or "axml" chunk as the decoded-fields pane shows it: indented
// when it is well-formed, else as it is with a note saying why.

#include "WavCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace wavpeek::inspect {

// The most of a document read for the pane; beyond it the pane says how much was left out.
constexpr std::uint64_t XmlShownLimit = std::uint64_t(8) << 20;

// Text: the bytes before the first zero.
QString IndentedXml(const QByteArray& Text);

// The pane's lines for Chunk of the file at Path when it holds XML; empty for other
// chunks. Reads the body with pread; a failed read says so.
QString XmlPane(const std::string& Path, const check::TChunk& Chunk);

}  // namespace wavpeek::inspect
