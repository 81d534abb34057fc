#pragma once
// The alignment names a form description uses ("alTop", ...), for controls other than TPanel that
// take part in the aligned layout.

#include "tpanel.h"

#include <QString>

namespace AlignNames {

inline TAlign fromName(const QString &name)
{
    static const struct
    {
        const char *name;
        TAlign align;
    } names[] = {{"alTop", TAlign::alTop},
                 {"alBottom", TAlign::alBottom},
                 {"alLeft", TAlign::alLeft},
                 {"alRight", TAlign::alRight},
                 {"alClient", TAlign::alClient}};
    for (const auto &entry : names) {
        if (name == QLatin1String(entry.name)) {
            return entry.align;
        }
    }
    return TAlign::alNone;
}

inline QString toName(TAlign align)
{
    static const char *const names[]
        = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
    return QString::fromLatin1(names[int(align)]);
}

} // namespace AlignNames
