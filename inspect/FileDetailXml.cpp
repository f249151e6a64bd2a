/*
 * Reads the body of an XML-carrying chunk straight from the file and turns it into the text of the
 * decoded-fields pane. XmlPane reads at most XmlShownLimit bytes. A longer document is shown raw
 * with a note of its full length, and a shorter one goes to IndentedXml, which rewrites it through
 * a stream reader and writer with two-space indents. Text that is not valid UTF-8 or not
 * well-formed is shown byte for byte through AsItIs.
 */
#include "FileDetailXml.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wavpeek::inspect {

namespace {

// Text in UTF-8 when it is, else byte for byte: nothing of a broken document goes missing.
QString AsItIs(const QByteArray& Text)
{
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Decoded = Utf8.decode(Text);
    // On any bad sequence every byte becomes one Latin-1 character, so the text keeps one
    // character per byte.
    return Utf8.hasError() ? QString::fromLatin1(Text) : Decoded;
}

// Reads Count bytes from Offset; fewer when the file ends first. Empty with Error set on failure.
QByteArray ReadBody(const std::string& Path, std::uint64_t Offset, std::uint64_t Count, QString& Error)
{
    // With O_NONBLOCK, an open that would otherwise wait fails at once, and its errno becomes the
    // pane's message.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    // Left uninitialized because the array is cut to Done below, so no unwritten byte is returned.
    QByteArray Bytes(static_cast<qsizetype>(Count), Qt::Uninitialized);
    qsizetype Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Got = ::pread(Fd, Bytes.data() + Done, static_cast<std::size_t>(Bytes.size() - Done),
                                    static_cast<off_t>(Offset + static_cast<std::uint64_t>(Done)));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            Error = QString::fromLocal8Bit(std::strerror(errno));
        // Zero bytes read means the file ended, which leaves a short read; an error also stops the
        // loop.
        if (Got <= 0)
            break;
        Done += Got;
    }
    ::close(Fd);
    Bytes.truncate(Done);
    // A failure after some bytes were read still returns nothing, so part of a text is never shown
    // as if it were all of it.
    return Error.isEmpty() ? Bytes : QByteArray();
}

}  // namespace

QString IndentedXml(const QByteArray& Text)
{
    QXmlStreamReader Reader(Text);
    QString Out;
    QXmlStreamWriter Writer(&Out);
    Writer.setAutoFormatting(true);
    Writer.setAutoFormattingIndent(2);
    while (!Reader.atEnd()) {
        Reader.readNext();
        if (Reader.hasError())
            break;
        // The writer's own line breaks and indents replace those between elements.
        if (Reader.isWhitespace() && !Reader.isCDATA())
            continue;
        if (Reader.tokenType() != QXmlStreamReader::EndDocument)
            Writer.writeCurrentToken(Reader);
    }
    if (Reader.hasError())
        return QObject::tr("Not well-formed (line %1, column %2: %3); the text as it is:\n%4")
            .arg(Reader.lineNumber())
            .arg(Reader.columnNumber())
            .arg(Reader.errorString(), AsItIs(Text));
    // Whatever blank lines the writer left at either end are dropped, and exactly one final
    // newline is added.
    return Out.trimmed() + QLatin1Char('\n');
}

QString XmlPane(const std::string& Path, const check::TChunk& Chunk)
{
    const auto* Xml = std::get_if<check::TXml>(&Chunk.Fields);
    if (Xml == nullptr)
        return {};
    // The smaller of the stated text length and the bytes actually in the file, so a cut chunk
    // reads only what is there.
    const std::uint64_t Length = std::min(Xml->TextLength, Chunk.BodyInFile);
    QString Error;
    // Offset + 8 skips the chunk's four-byte id and four-byte size, which come before the body.
    const QByteArray Text = ReadBody(Path, Chunk.Offset + 8, std::min(Length, XmlShownLimit), Error);
    if (!Error.isEmpty())
        return QObject::tr("The text cannot be read: %1\n").arg(Error);
    // For example, a 10485760-byte document reads 8388608 bytes and says "The first 8388608 of
    // 10485760 bytes", unindented.
    if (Length > XmlShownLimit)
        return QObject::tr("The first %1 of %2 bytes, as they are:\n%3")
            .arg(XmlShownLimit)
            .arg(Length)
            .arg(AsItIs(Text));
    return IndentedXml(Text);
}

}  // namespace wavpeek::inspect
