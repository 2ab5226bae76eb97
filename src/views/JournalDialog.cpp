// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JournalDialog.h"

#include "model/TextUtil.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLibrary>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <map>

namespace qm {

namespace {

QString toQt(std::string_view bytes) {
    return QString::fromStdString(displayUtf8(bytes));
}

const QColor kFirstSide(52, 101, 164), kSecondSide(204, 102, 0), kInk(40, 40, 40), kGrid(200, 200, 200);

// The counters' values after each journal entry that changed one, oldest first: (time, counter, value).
struct Point {
    std::string time;
    std::string counter;
    std::int32_t value;
};
std::vector<Point> counterHistory(const std::vector<JournalEntry>& newestFirst) {
    std::vector<Point> out;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        if ((it->kind == EntryKind::Scored || it->kind == EntryKind::Reset || it->kind == EntryKind::Undone ||
             it->kind == EntryKind::Edited) &&
            it->what.ends_with("Score"))
            out.push_back({it->time, it->what, parseLeadingInt(it->after)});
    return out;
}


} // namespace

std::string journalLine(const JournalEntry& e) {
    std::string line = e.time.substr(0, 10) + " " + e.time.substr(11, 5) + "  " + std::string(kindName(e.kind));
    if (!e.what.empty()) line += " " + e.what;
    if (!e.before.empty() || !e.after.empty()) line += " " + e.before + " > " + e.after;
    if (!e.note.empty()) line += "  (" + e.note + ")";
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

void paintProfilePicture(QPainter& p, const QRect& area, const ProfileRecord& r,
                         const std::vector<JournalEntry>& newestFirst) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(area, Qt::white);
    QFont small = p.font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    p.setFont(small);
    const int rows = static_cast<int>(kMetaDimensions.size());
    const int sensoryHeight = area.height() / 7;
    const int rowHeight = (area.height() - sensoryHeight - 8) / rows;
    const int labelWidth = area.width() * 37 / 100, barWidth = area.width() * 35 / 100;
    const int trendLeft = area.left() + labelWidth + barWidth + 6, trendWidth = area.right() - trendLeft - 2;
    std::int32_t most = 1;
    for (const MetaDimension& d : kMetaDimensions)
        most = std::max({most, r.*(d.firstCounter), r.*(d.secondCounter)});

    const std::vector<Point> history = counterHistory(newestFirst);
    for (int i = 0; i < rows; ++i) {
        const MetaDimension& d = kMetaDimensions[static_cast<std::size_t>(i)];
        const QRect row(area.left(), area.top() + 4 + i * rowHeight, area.width(), rowHeight);
        p.setPen(kInk);
        p.drawText(QRect(row.left() + 2, row.top(), labelWidth - 4, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   toQt(d.label));
        // Diverging bars: the first option's count to the left of the middle, the second's to the right.
        const int middle = row.left() + labelWidth + barWidth / 2, half = barWidth / 2 - 2;
        const int h = std::max(3, row.height() * 6 / 10), y = row.center().y() - h / 2;
        const int left = static_cast<int>(std::int64_t(half) * r.*(d.firstCounter) / most);
        const int right = static_cast<int>(std::int64_t(half) * r.*(d.secondCounter) / most);
        p.fillRect(QRect(middle - left, y, left, h), kFirstSide);
        p.fillRect(QRect(middle, y, right, h), kSecondSide);
        p.setPen(kGrid);
        p.drawLine(middle, row.top() + 1, middle, row.bottom() - 1);
        // The lean over time: first minus second after each observation, from the journal.
        if (trendWidth > 10 && !history.empty()) {
            const std::string first(fieldOf(d.firstCounter).name), second(fieldOf(d.secondCounter).name);
            std::map<std::string, std::int32_t> value;
            std::vector<std::int32_t> leans;
            for (const Point& pt : history) {
                value[pt.counter] = pt.value;
                if (pt.counter == first || pt.counter == second) leans.push_back(value[first] - value[second]);
            }
            if (leans.size() >= 2) {
                std::int32_t extent = 1;
                for (std::int32_t l : leans)
                    extent = std::max(extent, l < 0 ? -l : l);
                QPainterPath path;
                for (std::size_t k = 0; k < leans.size(); ++k) {
                    const double x = trendLeft + double(trendWidth) * double(k) / double(leans.size() - 1);
                    const double yy = row.center().y() - double(leans[k]) / extent * (row.height() / 2.0 - 2);
                    k == 0 ? path.moveTo(x, yy) : path.lineTo(x, yy);
                }
                p.setPen(kGrid);
                p.drawLine(trendLeft, row.center().y(), trendLeft + trendWidth, row.center().y());
                p.setPen(QPen(leans.back() >= 0 ? kFirstSide : kSecondSide, 1.5));
                p.drawPath(path);
            }
        }
    }
    // The sensory shares as one bar split in three.
    const std::array<double, 3> shares = sensoryShares(r);
    const QRect bar(area.left() + 4, area.bottom() - sensoryHeight + 4, area.width() - 8, sensoryHeight / 2);
    const QColor colours[3] = {QColor(115, 210, 22), QColor(117, 80, 123), QColor(193, 125, 17)};
    int x = bar.left();
    for (std::size_t k = 0; k < 3; ++k) {
        const int w = static_cast<int>(bar.width() * shares[k] / 100.0 + 0.5);
        p.fillRect(QRect(x, bar.top(), w, bar.height()), colours[k]);
        x += w;
    }
    p.setPen(kGrid);
    p.drawRect(bar);
    p.setPen(kInk);
    QString legend;
    for (std::size_t k = 0; k < 3; ++k)
        legend += QStringLiteral("%1 %2%  ").arg(toQt(kSensoryCounters[k].label)).arg(shares[k], 0, 'f', 0);
    p.drawText(QRect(bar.left(), bar.bottom() + 1, bar.width(), sensoryHeight / 2), Qt::AlignLeft | Qt::AlignTop,
               legend.trimmed());
    p.restore();
}

ProfileJournalDialog::ProfileJournalDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(ids::ProfileJournal::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

QRect ProfileJournalDialog::pictureArea() const {
    return ui::toPixels(units(), 210, 5, 145, 170);
}

void ProfileJournalDialog::refill() {
    namespace c = ids::ProfileJournal;
    Expected<std::vector<JournalEntry>> entries = workspace_.journalOfCurrent();
    entries_ = entries.ok() ? *entries : std::vector<JournalEntry>();
    std::vector<ListEntry> lines;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        lines.push_back({journalLine(entries_[i]), static_cast<std::int32_t>(i)});
    listFill(c::kEntries, std::move(lines));
    const bool keeps = entries.ok();
    for (int id : {c::kAddNote, c::kNoteEntry, c::kUndo})
        enableItem(id, keeps && !isFree(workspace_.currentProfile()));
    if (!entries.ok() && entries.kind() != Fault::Refused)
        ui::messageBox(this, entries.message(), kErrorCaption);
    updatePainting();
}

void ProfileJournalDialog::onPaint(QPainter& painter) {
    paintProfilePicture(painter, pictureArea(), workspace_.currentProfile(), entries_);
}

namespace {
using WriteSvg = bool (*)(const char*, int, int, const char*, void (*)(QPainter*, void*), void*);
WriteSvg svgWriter() {
    static WriteSvg write = [] {
        const QStringList candidates = {QCoreApplication::applicationDirPath() + QStringLiteral("/libquillmark_svg.so"),
                                        QStringLiteral(QM_SVG_MODULE_INSTALLED), QStringLiteral(QM_SVG_MODULE_BUILT)};
        for (const QString& path : candidates) {
            QLibrary module(path);
            if (auto f = reinterpret_cast<WriteSvg>(module.resolve("quillmark_write_svg"))) return f;
        }
        return static_cast<WriteSvg>(nullptr);
    }();
    return write;
}
} // namespace

bool ProfileJournalDialog::savePicture(const std::string& file) const {
    const QRect area = pictureArea();
    if (QString::fromStdString(file).endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        const WriteSvg write = svgWriter();
        if (!write) return false;
        struct Painting {
            const ProfileJournalDialog* dialog;
            QRect area;
            QFont font;
        } painting{this, QRect(QPoint(0, 0), area.size()), font()};
        // The drawing names the family the text was laid out in, which a viewer can find.
        painting.font.setFamily(QFontInfo(painting.font).family());
        const std::string title = "Profile of " + displayUtf8(workspace_.currentProfile().firstNames) + " " +
                                  displayUtf8(workspace_.currentProfile().lastName);
        return write(file.c_str(), area.width(), area.height(), title.c_str(),
                     [](QPainter* painter, void* context) {
                         auto* p = static_cast<Painting*>(context);
                         painter->setFont(p->font);
                         paintProfilePicture(*painter, p->area, p->dialog->workspace_.currentProfile(),
                                             p->dialog->entries_);
                     },
                     &painting);
    }
    QImage image(area.size() * 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    painter.scale(2, 2);
    paintProfilePicture(painter, QRect(QPoint(0, 0), area.size()), workspace_.currentProfile(), entries_);
    painter.end();
    return image.save(QString::fromStdString(file), "PNG");
}

void ProfileJournalDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::ProfileJournal;
    auto tell = [this](const Status& s) {
        if (!s.ok()) ui::messageBox(this, s.message(), captionFor(s.kind()));
    };
    switch (id) {
    case c::kAddNote: {
        const std::string note = itemText(c::kNoteText, 1024);
        if (note.empty()) break;
        tell(workspace_.addNote(note));
        setItemText(c::kNoteText, "");
        refill();
        break;
    }
    case c::kNoteEntry: {
        const int chosen = listSelection(c::kEntries);
        if (chosen < 0) break;
        const JournalEntry& e = entries_[static_cast<std::size_t>(listSlot(c::kEntries, chosen))];
        tell(workspace_.setNote(e.id, itemText(c::kNoteText, 1024)));
        setItemText(c::kNoteText, "");
        refill();
        break;
    }
    case c::kUndo: {
        SaveResult undone = workspace_.undoLastObservation();
        if (!undone.ok()) tell(undone.status);
        sheet_.showProfile(workspace_.currentIndex());
        refill();
        break;
    }
    case c::kSavePicture: {
        const QString file =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Picture"), QStringLiteral("profile.png"),
                                         QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
        if (!file.isEmpty() && !savePicture(file.toStdString()))
            ui::messageBox(this, "The picture could not be written to " + file.toStdString() + ".", kErrorCaption);
        break;
    }
    case c::kClose:
        endDialog();
        break;
    default:
        break;
    }
}

} // namespace qm
