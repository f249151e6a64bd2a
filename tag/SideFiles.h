#pragma once

// A recording's XML documents written to side files, byte for byte, for the tools that
// read them as files (edit's WriteSideFile, as repair's cut bytes).

#include <cstdint>
#include <string>
#include <vector>

namespace wavpeek::tag {

// One document: where it is in the recording, and the file it went to.
struct TXmlSideFile {
    std::string Id;             // "iXML" or "axml"
    std::uint64_t Offset = 0;   // of its chunk in the recording
    std::uint64_t Stated = 0;   // the body's size as the chunk states it
    std::uint64_t Present = 0;  // taken and written: less than Stated when the recording ends inside the chunk
    std::string Path;
    std::string Error;  // why Path could not be written, as the error box has it; empty: written
};

// "DIR/NAME.iXML.xml": the file FileName's document Id goes to in Dir.
std::string SideFilePath(const std::string& Dir, const std::string& FileName, const std::string& Id);

// Writes the body of FileName's first "iXML" and first "axml" chunk to a new file each
// in Dir; one that exists is replaced only when Force. None when it has neither.
// Throws EFOpenError and EReadError about FileName; what Dir refuses is in the side file's entry.
std::vector<TXmlSideFile> ExportXml(const std::string& FileName, const std::string& Dir, bool Force);

}  // namespace wavpeek::tag
