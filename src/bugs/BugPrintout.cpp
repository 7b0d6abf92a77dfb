/*
 * Turns the current bug or request of a cursor into texts and paints them on a paged device.
 * fromCurrent reads the cursor into a BugPrintRecord first, so the painting itself needs no
 * database. paint then sets the page layout and drives a PagePainter, which keeps its place on the
 * page in m_y: text is drawn at m_y, m_y grows by its height, and a line that no longer fits
 * starts a new page below a repeated header. The page size is read once, when the painter is
 * built, so the layout must be set before that.
 */
#include "bugs/BugPrintout.h"

#include "datamodule/DataMod.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
// A stored text is rich text or plain text; the printout shows its plain text.
QString plainText(const QString& stored)
{
    if (!Qt::mightBeRichText(stored))
        return stored;
    QTextDocument document;
    document.setHtml(stored);
    return document.toPlainText();
}

QFont font(qreal points, bool bold)
{
    QFont f(u"Arial"_s);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Paints from top to bottom, starting a new page with its header when a line no longer fits.
class PagePainter
{
public:
    // Building the painter starts the painting on the device. The record is kept by reference and
    // must outlive this object, because the header is painted from it again on later pages.
    PagePainter(QPagedPaintDevice& device, const BugPrintRecord& record)
        : m_device(device), m_record(record), m_painter(&device), m_width(device.width()), m_height(device.height()),
          m_normal(font(10, false)), m_bold(font(10, true))
    {
        // The gap must be known before header() runs, because the header ends with rule(), which
        // spaces itself by it.
        m_gap = QFontMetricsF(m_normal, &m_device).height() * 0.4;
        header();
    }

    int pages() const { return m_page; }

    void rule()
    {
        m_y += m_gap / 2;
        // A pen of width 0 is cosmetic: it draws one device pixel at any resolution, so the rule
        // stays a hairline on a printer.
        m_painter.setPen(QPen(Qt::black, 0));
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
        m_y += m_gap;
    }

    // A caption in bold at the left and the text wrapped beside it; the text may run over pages.
    void captioned(const QString& caption, const QString& text, qreal captionWidth)
    {
        const qreal lineHeight = QFontMetricsF(m_normal, &m_device).height();
        // Room for one line is secured before the caption is drawn, so that the caption does not
        // stay behind on the old page. Drawing it leaves m_y alone, and so the first line of the
        // text lands beside it.
        ensure(lineHeight);
        m_painter.setFont(m_bold);
        m_painter.drawText(QRectF(0, m_y, captionWidth, lineHeight), Qt::AlignLeft | Qt::AlignTop, caption);
        flow(text, captionWidth, m_width - captionWidth);
    }

    // Text over the full width.
    void fullWidth(const QString& text) { flow(text, 0, m_width); }

    // Two columns of caption and value; a row is as high as its higher cell.
    void facts(const QList<QPair<QString, QString>>& left, const QList<QPair<QString, QString>>& right)
    {
        // Captions are measured with ": " but drawn with ":" alone, so the trailing space becomes
        // the distance between the widest caption and its value. Each side has its own caption
        // width, and the values of one side line up.
        const QFontMetricsF bold(m_bold, &m_device);
        qreal leftCaption = 0;
        qreal rightCaption = 0;
        for (const auto& [caption, value] : left)
            leftCaption = std::max(leftCaption, bold.horizontalAdvance(caption + u": "_s));
        for (const auto& [caption, value] : right)
            rightCaption = std::max(rightCaption, bold.horizontalAdvance(caption + u": "_s));
        const qreal column = m_width / 2;
        const int rows = int(std::max(left.size(), right.size()));
        // The sides may differ in length: a bug has five facts at the left and four at the right,
        // so the fifth row has a left cell only, and its missing cell counts as height 0.
        for (int i = 0; i < rows; ++i) {
            const qreal leftHeight = i < left.size() ? cellHeight(left[i].second, column - leftCaption) : 0;
            const qreal rightHeight = i < right.size() ? cellHeight(right[i].second, column - rightCaption) : 0;
            const qreal height = std::max(leftHeight, rightHeight);
            // The row is asked for as a whole, so a row is moved to the next page rather than
            // split. Both cells are drawn at the same m_y, which advances only after the second
            // one.
            ensure(height);
            if (i < left.size())
                cell(left[i], 0, leftCaption, column - leftCaption);
            if (i < right.size())
                cell(right[i], column, rightCaption, column - rightCaption);
            m_y += height;
        }
    }

private:
    void header()
    {
        m_y = 0;
        const QFontMetricsF normal(m_normal, &m_device);
        // The first page carries no number. The number is drawn without moving m_y, so the company
        // name goes on the same line.
        if (m_page > 1) {
            m_painter.setFont(m_normal);
            m_painter.drawText(QRectF(0, 0, m_width / 4, normal.height()), Qt::AlignLeft | Qt::AlignTop,
                               u"Page %1"_s.arg(m_page));
        }
        const QFont company = font(12, true);
        centred(m_record.company, company);
        centred(m_record.product, m_normal);
        centred(m_record.request ? u"Enhancement Request Report"_s : u"Bug Report"_s, m_bold);
        centred(u"Issue #%1"_s.arg(m_record.issueNum), m_bold);
        rule();
        // Remembers where the body starts. ensure() compares m_y with it to tell a page that has
        // nothing below its header yet.
        m_headerBottom = m_y;
    }

    void centred(const QString& text, const QFont& f)
    {
        const qreal height = QFontMetricsF(f, &m_device).height();
        m_painter.setFont(f);
        // The page number shares the first line: the centred text keeps clear of it.
        const qreal margin = m_width / 4;
        m_painter.drawText(QRectF(margin, m_y, m_width - 2 * margin, height),
                           Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                           QFontMetricsF(f, &m_device).elidedText(text, Qt::ElideRight, m_width - 2 * margin));
        m_y += height;
    }

    // Starts a new page when the height does not fit below m_y. On a page 1000 high, a line of 15
    // at 990 would end at 1005 and so moves on; at 985 it ends exactly at 1000 and stays. Callers
    // must read m_y afterwards, since header() resets it.
    void ensure(qreal height)
    {
        // A line higher than a whole page is drawn where it stands rather than paging for ever.
        if (m_y + height > m_height && m_y > m_headerBottom) {
            m_device.newPage();
            ++m_page;
            header();
        }
    }

    // Lays out text in the normal font, paragraph by paragraph, handing each line to place.
    void layoutLines(const QString& text, qreal width, const std::function<void(const QTextLine&)>& place)
    {
        // Line ends of all three kinds become "\n". The pair "\r\n" has to go first, or it would
        // turn into two breaks and add an empty paragraph. An empty paragraph still yields one
        // line, so blank lines keep their height.
        const QStringList paragraphs = QString(text).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').split(u'\n');
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, m_normal, &m_device);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides how much text the line takes, so it must be set before the
                // next line is created.
                line.setLineWidth(width);
                place(line);
            }
            layout.endLayout();
        }
    }

    // Draws wrapped text from m_y downwards and leaves m_y below the last line. Room is asked for
    // line by line, so a page break can fall inside a paragraph. A header painted in between
    // changes the painter's font, but the lines keep the font of their layout.
    void flow(const QString& text, qreal x, qreal width)
    {
        const QStringList paragraphs = QString(text).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').split(u'\n');
        m_painter.setFont(m_normal);
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, m_normal, &m_device);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            QList<QTextLine> lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines << line;
            }
            layout.endLayout();
            for (const QTextLine& line : std::as_const(lines)) {
                ensure(line.height());
                // draw() adds the line's own position within its layout; taking its y off puts the
                // top of the line at m_y, also on a new page.
                line.draw(&m_painter, QPointF(x, m_y - line.y()));
                m_y += line.height();
            }
        }
    }

    // Measures a value by laying it out without drawing it, so that facts() knows the height of a
    // row before it chooses the page. An empty value still counts as one line, because its caption
    // needs that room.
    qreal cellHeight(const QString& value, qreal width)
    {
        qreal height = 0;
        layoutLines(value, width, [&](const QTextLine& line) { height += line.height(); });
        return std::max(height, QFontMetricsF(m_normal, &m_device).height());
    }

    void cell(const QPair<QString, QString>& fact, qreal x, qreal captionWidth, qreal valueWidth)
    {
        m_painter.setFont(m_bold);
        m_painter.drawText(QRectF(x, m_y, captionWidth, QFontMetricsF(m_bold, &m_device).height()),
                           Qt::AlignLeft | Qt::AlignTop, fact.first + u":"_s);
        m_painter.setFont(m_normal);
        m_painter.drawText(QRectF(x + captionWidth, m_y, valueWidth, m_height),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, fact.second);
    }

    QPagedPaintDevice& m_device;
    const BugPrintRecord& m_record;
    QPainter m_painter;
    qreal m_width;
    qreal m_height;
    QFont m_normal;
    QFont m_bold;
    qreal m_gap = 0;
    qreal m_y = 0;
    qreal m_headerBottom = 0;
    int m_page = 1;
};
} // namespace

QPageLayout BugPrintout::pageLayout()
{
    // The margins are in points, 72 to the inch: 0.2 in is 14.4 and 0.5 in is 36.
    constexpr qreal side = 0.2 * 72;
    constexpr qreal topBottom = 0.5 * 72;
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(side, topBottom, side, topBottom),
                       QPageLayout::Point);
}

QString BugPrintout::personText(TDataModule1& dm, TmeDBISAMTable& table)
{
    // A number above 0 marks a customer, and the stored name and address are then not looked at,
    // even when the customer is no longer in the table.
    const int userNum = table.value(u"UserNum"_s).toInt();
    if (userNum > 0) {
        auto users = TmeDBISAMTable::openCursor(dm.database(), u"Users.DAT"_s, u"UserTableIndex1"_s);
        if (!users->findKey({userNum}))
            return {};
        return users->value(u"FirstName"_s).toString() + u' ' + users->value(u"LastName"_s).toString() + u" <"_s +
               users->value(u"EMail"_s).toString() + u'>';
    }
    const QString name = table.value(u"UserName"_s).toString();
    const QString mail = table.value(u"Email"_s).toString();
    if (name.isEmpty() && mail.isEmpty())
        return {};
    return name + u" <"_s + mail + u'>';
}

BugPrintRecord BugPrintout::fromCurrent(TDataModule1& dm, TmeDBISAMTable& table, bool request, const QString& product)
{
    // The facts use the field's display text instead of its raw value, since status, type and the
    // like are stored as numbers.
    const auto shown = [&table](const char* field) { return table.fieldByName(QLatin1String(field)).displayText(); };
    BugPrintRecord r;
    r.request = request;
    r.company = dm.settings().company;
    r.product = product;
    r.issueNum = table.value(u"IssueNum"_s).toInt();
    r.description = table.value(u"Description"_s).toString();
    r.text = plainText(table.value(u"Text"_s).toString());
    r.notes = table.value(u"Notes"_s).toString();
    const QString person = personText(dm, table);
    if (request) {
        r.left = {{u"Date Logged"_s, shown("DateOpened")},
                  {u"Date Implemented"_s, shown("DateClosed")},
                  {u"Implemented Version"_s, shown("ImplementedVersion")},
                  {u"Requested by"_s, person}};
        r.right = {{u"Status"_s, shown("Status")},
                   {u"Request Type"_s, shown("RequestType")},
                   {u"Priority"_s, shown("Priority")}};
    } else {
        r.left = {{u"Date Logged"_s, shown("DateOpened")},
                  {u"Affected Version"_s, shown("AffectedVersion")},
                  {u"Date Fixed"_s, shown("DateClosed")},
                  {u"Fixed Version"_s, shown("FixedVersion")},
                  {u"Reported By"_s, person}};
        r.right = {{u"Status"_s, shown("Status")},
                   {u"Bug Type"_s, shown("ProblemType")},
                   {u"Priority"_s, shown("Priority")},
                   {u"Operating System"_s, shown("OS")}};
    }
    return r;
}

int BugPrintout::paint(QPagedPaintDevice& device, const BugPrintRecord& record)
{
    // The layout comes first: the painter starts on the device in its constructor and takes width
    // and height from it there. The painting ends when pages is destroyed on return.
    device.setPageLayout(pageLayout());
    PagePainter pages(device, record);
    // Measured in the same bold font that the captions are drawn in. "Notes:" uses this width too,
    // so both texts start at the same left edge.
    const qreal captionWidth = QFontMetricsF(font(10, true), &device).horizontalAdvance(u"Description: "_s);
    pages.captioned(u"Description:"_s, record.description, captionWidth);
    pages.rule();
    pages.facts(record.left, record.right);
    pages.rule();
    pages.fullWidth(record.text);
    if (!record.notes.isEmpty()) {
        pages.rule();
        pages.captioned(u"Notes:"_s, record.notes, captionWidth);
    }
    return pages.pages();
}
