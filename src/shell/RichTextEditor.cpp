/*
 * Puts a formatting bar over a rich text box and keeps the two in step. Bar to text: each control
 * builds a format holding just its own property and passes it to mergeFormat, which ignores it in
 * a read-only box. Text to bar: every caret or format change ends in showFormat, with m_showing
 * raised so that the font and size boxes do not apply the shown values back to the text.
 * updateEnabled greys the controls from the read-only state and the undo history.
 */
#include "shell/RichTextEditor.h"

#include "shell/TableFormColours.h"

#include <QAction>
#include <QColorDialog>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int MinimumSize = 8;
constexpr int MaximumSize = 72;

QAction* textAction(QToolBar* bar, const QString& glyph, const QString& tip, const QFont& font)
{
    QAction* action = bar->addAction(glyph);
    action->setToolTip(tip);
    action->setFont(font);
    return action;
}

// "A" over a bar in the colour the next typing gets.
QIcon colourIcon(const QColor& colour)
{
    // In the 20 by 20 square the letter takes rows 0 to 14 and the bar rows 16 to 19, two pixels
    // in from each side. An invalid colour is drawn as black.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRect(0, 0, 20, 15), Qt::AlignCenter, QStringLiteral("A"));
    p.fillRect(QRect(2, 16, 16, 4), colour.isValid() ? colour : QColor(Qt::black));
    return QIcon(pixmap);
}

} // namespace

RichTextEditor::RichTextEditor(QWidget* parent)
    : QWidget(parent), m_bar(new QToolBar(this)), m_edit(new QTextEdit(this)), m_font(new QFontComboBox(this)),
      m_size(new QSpinBox(this))
{
    m_bar->setObjectName(QStringLiteral("formatBar"));
    m_bar->setIconSize(QSize(20, 20));
    m_edit->setObjectName(QStringLiteral("richText"));
    m_edit->setAcceptRichText(true);
    // Tab moves on to the next control, so a tab character cannot be typed here.
    m_edit->setTabChangesFocus(true);

    QFont bold = font();
    bold.setBold(true);
    QFont italic = font();
    italic.setItalic(true);
    QFont underline = font();
    underline.setUnderline(true);
    m_bold = textAction(m_bar, QStringLiteral("B"), tr("Bold (Ctrl+B)"), bold);
    m_italic = textAction(m_bar, QStringLiteral("I"), tr("Italic (Ctrl+I)"), italic);
    m_underline = textAction(m_bar, QStringLiteral("U"), tr("Underline (Ctrl+U)"), underline);
    for (QAction* action : {m_bold, m_italic, m_underline})
        action->setCheckable(true);
    m_colour = m_bar->addAction(colourIcon(Qt::black), tr("Font Color"));
    m_bar->addSeparator();
    m_undo = textAction(m_bar, QStringLiteral("\u21b6"), tr("Undo (Ctrl+Z)"), font());
    m_redo = textAction(m_bar, QStringLiteral("\u21b7"), tr("Redo (Ctrl+Y)"), font());
    m_bar->addSeparator();
    m_font->setToolTip(tr("Font Name"));
    m_font->setObjectName(QStringLiteral("fontName"));
    m_bar->addWidget(m_font);
    m_size->setRange(MinimumSize, MaximumSize);
    // A size applies when typed in full (Enter or leaving the box), not at every digit.
    m_size->setKeyboardTracking(false);
    m_size->setToolTip(tr("Font Size"));
    m_size->setObjectName(QStringLiteral("fontSize"));
    // A font sized in pixels reports a point size of -1, which the bounds turn into 8. Set before
    // the signals are connected, so it formats nothing.
    m_size->setValue(qBound(MinimumSize, qRound(m_edit->font().pointSizeF()), MaximumSize));
    m_bar->addWidget(m_size);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);

    // The triggered signal comes from a click or trigger(), not from setChecked, so showFormat can
    // set the three buttons without the m_showing test that the font and size boxes need.
    connect(m_bold, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(format);
        m_edit->setFocus();
    });
    connect(m_italic, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        mergeFormat(format);
        m_edit->setFocus();
    });
    connect(m_underline, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        mergeFormat(format);
        m_edit->setFocus();
    });
    connect(m_colour, &QAction::triggered, this, &RichTextEditor::chooseColour);
    connect(m_undo, &QAction::triggered, m_edit, &QTextEdit::undo);
    connect(m_redo, &QAction::triggered, m_edit, &QTextEdit::redo);
    // The signal's own flag is not enough: in a read-only box undo stays disabled even with
    // history, so the state is worked out anew.
    connect(m_edit, &QTextEdit::undoAvailable, m_undo, [this] { updateEnabled(); });
    connect(m_edit, &QTextEdit::redoAvailable, m_redo, [this] { updateEnabled(); });
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this](const QFont& chosen) {
        if (m_showing)
            return;
        QTextCharFormat format;
        format.setFontFamilies({chosen.family()});
        mergeFormat(format);
    });
    connect(m_size, &QSpinBox::valueChanged, this, [this](int size) {
        if (m_showing)
            return;
        QTextCharFormat format;
        format.setFontPointSize(size);
        mergeFormat(format);
    });
    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, &RichTextEditor::showFormat);
    // The text box reports a format only when it differs from the one it reported last, which misses the
    // caret leaving a selection that was just formatted: follow every caret move as well.
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, [this] { showFormat(m_edit->currentCharFormat()); });
    // Loading a text through setHtml raises this too, not only typing.
    connect(m_edit, &QTextEdit::textChanged, this, &RichTextEditor::textChanged);
    m_edit->installEventFilter(this);

    showFormat(m_edit->currentCharFormat());
    updateEnabled();
}

QString RichTextEditor::html() const
{
    // toHtml returns a full document skeleton even without text; an empty string lets callers test
    // for "nothing entered".
    return isEmpty() ? QString() : m_edit->toHtml();
}

void RichTextEditor::setHtml(const QString& html)
{
    m_edit->setHtml(html);
    // Undo must not lead back past the loaded text.
    m_edit->document()->clearUndoRedoStacks();
    m_edit->moveCursor(QTextCursor::Start);
    // Moving the caret to the start raises no signal when it is there already, so the bar is
    // refreshed explicitly.
    showFormat(m_edit->currentCharFormat());
    updateEnabled();
}

bool RichTextEditor::isEmpty() const
{
    // Spaces and blank lines count as content here.
    return m_edit->document()->isEmpty();
}

void RichTextEditor::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    updateEnabled();
}

bool RichTextEditor::isReadOnly() const
{
    return m_edit->isReadOnly();
}

void RichTextEditor::setToolBarVisible(bool visible)
{
    m_bar->setVisible(visible);
}

// Reads "$" plus hex digits, a decimal number or a colour name, in that order; "$FF" and "255"
// give the same number. Blank or unreadable lines give an invalid colour.
QColor RichTextEditor::colourFromLine(const QString& line)
{
    const QString text = line.trimmed();
    if (text.isEmpty())
        return {};
    bool ok = false;
    int number = 0;
    // Parsed unsigned, then cast: "$FFFFFFFF" becomes -1 and is turned down by the range test
    // below.
    if (text.startsWith(u'$'))
        number = static_cast<int>(text.mid(1).toUInt(&ok, 16));
    else
        number = text.toInt(&ok);
    // A number outside 0 to 16777215 ends here as invalid and is not tried as a name.
    if (ok)
        return number < 0 || number > 0xFFFFFF ? QColor() : TableFormColours::fromSetting(number);
    const QColor named = QColor::fromString(text);
    return named.isValid() ? named : QColor();
}

QList<QColor> RichTextEditor::coloursFromLines(const QStringList& lines)
{
    QList<QColor> colours;
    for (const QString& line : lines) {
        // Unreadable lines are dropped, so later colours move up and positions need not match the
        // line numbers.
        const QColor colour = colourFromLine(line);
        if (colour.isValid())
            colours << colour;
    }
    return colours;
}

void RichTextEditor::setDataFieldsHandler(std::function<void(QTextEdit*)> handler)
{
    m_dataFieldsHandler = std::move(handler);
    // The button is made once, on the first call; later calls only replace the handler. With an
    // empty handler it stays but does nothing.
    if (!m_dataFields) {
        m_bar->addSeparator();
        m_dataFields = m_bar->addAction(tr("Data Fields"));
        m_dataFields->setObjectName(QStringLiteral("dataFields"));
        connect(m_dataFields, &QAction::triggered, this, [this] {
            if (m_dataFieldsHandler && !m_edit->isReadOnly()) {
                m_dataFieldsHandler(m_edit);
                m_edit->setFocus();
            }
        });
    }
    updateEnabled();
}

void RichTextEditor::chooseColour()
{
    if (m_edit->isReadOnly())
        return;
    // The dialog's custom slots are shared by every colour dialog of the program; ours fill them in order.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, i < m_customColours.size() ? m_customColours.at(i) : QColor(Qt::white));
    const QColor chosen =
        QColorDialog::getColor(m_edit->currentCharFormat().foreground().color(), this, tr("Font Color"));
    // A cancelled dialog returns an invalid colour, and the text keeps its own.
    if (chosen.isValid())
        applyColour(chosen);
    m_edit->setFocus();
}

void RichTextEditor::applyColour(const QColor& colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    mergeFormat(format);
}

bool RichTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The formatting keys belong to the text box even where the main window has the same shortcut (Ctrl+I
    // opens the registration IDs there): claim them before the shortcut map sees them.
    if (watched == m_edit && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl must be the only modifier, so Ctrl+Shift+B passes through. In a read-only box the
        // keys are not claimed and the window's shortcuts work.
        if (key->modifiers() == Qt::ControlModifier && !m_edit->isReadOnly()) {
            QAction* action = nullptr;
            switch (key->key()) {
            case Qt::Key_B:
                action = m_bold;
                break;
            case Qt::Key_I:
                action = m_italic;
                break;
            case Qt::Key_U:
                action = m_underline;
                break;
            default:
                break;
            }
            // Accepting the ShortcutOverride makes Qt deliver the key as a normal KeyPress instead
            // of firing a shortcut; that second event does the work. trigger() flips the button
            // and takes the same path as a click.
            if (action) {
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    action->trigger();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RichTextEditor::mergeFormat(const QTextCharFormat& format)
{
    // Merging changes only the properties set in the format: making a selection bold keeps its
    // mixed fonts, sizes and colours.
    if (m_edit->isReadOnly())
        return;
    // The selection, or without one the typing from the caret on.
    m_edit->mergeCurrentCharFormat(format);
}

void RichTextEditor::showFormat(const QTextCharFormat& format)
{
    // Raised around all the setters below and lowered at the end; left raised, the font and size
    // boxes would stop working.
    m_showing = true;
    // Heavier weights such as Black show as bold too, while DemiBold does not.
    m_bold->setChecked(format.fontWeight() >= QFont::Bold);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    const QFont font = format.font();
    m_font->setCurrentFont(font);
    // Text without a size of its own reports 0 and shows the box's font size. A 100 point text
    // shows as 72 but keeps its size, because the change is not applied back.
    const qreal size = format.fontPointSize() > 0 ? format.fontPointSize() : m_edit->font().pointSizeF();
    m_size->setValue(qBound(MinimumSize, qRound(size), MaximumSize));
    // Text without a colour of its own has no brush and is shown as black.
    m_colour->setIcon(
        colourIcon(format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color()));
    m_showing = false;
}

void RichTextEditor::updateEnabled()
{
    const bool editable = !m_edit->isReadOnly();
    for (QAction* action : {m_bold, m_italic, m_underline, m_colour})
        action->setEnabled(editable);
    m_font->setEnabled(editable);
    m_size->setEnabled(editable);
    // Both conditions count: history alone must not allow undo in a read-only box.
    m_undo->setEnabled(editable && m_edit->document()->isUndoAvailable());
    m_redo->setEnabled(editable && m_edit->document()->isRedoAvailable());
    // The button does not exist until setDataFieldsHandler has been called.
    if (m_dataFields)
        m_dataFields->setEnabled(editable);
}
