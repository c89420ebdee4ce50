// Texts between the program's GBK and Qt, and its alignments in Qt's terms: for the window system's
// files, private to platform/.
#pragma once

#include <QString>

#include <string>

#include "platform/text/gbk.h"
#include "platform/window_description.h"

namespace platform::internal {

inline QString to_qt(const std::string& gbk) { return QString::fromUtf8(GbkToUtf8(gbk)); }
inline std::string from_qt(const QString& text) { return Utf8ToGbk(text.toUtf8().toStdString()); }

inline Qt::Alignment to_qt(Alignment alignment) {
    switch (alignment) {
        case Alignment::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
        case Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace platform::internal
