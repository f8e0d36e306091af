/*
 * Copies the CSV line by line on the given line end and adds a simulated column to each line that
 * is neither empty nor a "#" comment; the first such line gets the header.
 */
#include "report/export_marks.h"

namespace trellmar {

QByteArray csvMarkedSimulated(const QByteArray &csv, QByteArrayView eol)
{
    QByteArray out;
    out.reserve(csv.size() + csv.size() / 8 + 16);
    bool header = true;
    qsizetype from = 0;
    while (from < csv.size()) {
        qsizetype end = csv.indexOf(eol, from);
        const bool last = end < 0;
        if (last)
            end = csv.size();
        const QByteArrayView line(csv.constData() + from, end - from);
        out += line;
        if (!line.isEmpty() && !line.startsWith('#')) {
            out += header ? ",simulated" : ",yes";
            header = false;
        }
        if (!last)
            out += eol;
        // Past the last line this steps beyond the end, which ends the loop; a trailing line end
        // is kept and adds no empty line.
        from = end + eol.size();
    }
    return out;
}

} // namespace trellmar
