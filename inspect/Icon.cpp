/*
 * Builds the inspector's window icon from the icon theme, falling back to the built-in bitmaps.
 */
#include "Icon.h"

#include <QDir>

namespace wavpeek::inspect {

QIcon InspectorIcon()
{
    QIcon Icon = QIcon::fromTheme(QStringLiteral("wavpeek-inspect"));
    if (!Icon.isNull())
        return Icon;
    // Every file in the resource folder becomes one size of a single icon.
    const QDir BuiltIn(QStringLiteral(":/wavpeek-inspect/icons"));
    for (const QString& Name : BuiltIn.entryList(QDir::Files))
        Icon.addFile(BuiltIn.filePath(Name));
    return Icon;
}

}  // namespace wavpeek::inspect
