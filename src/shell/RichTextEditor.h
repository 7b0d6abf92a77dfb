#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QFontComboBox;
class QSpinBox;
class QTextCharFormat;
class QTextEdit;
class QToolBar;

// The formatted-text editor of signatures, templates, notes, compose and bugs: a text box under a bar with
// bold, italic, underline, font colour, undo, redo, font name and size (8 to 72), and an optional "Data Fields"
// button. The text is kept as Qt rich-text HTML; an empty document is an empty text.
class RichTextEditor : public QWidget
{
    Q_OBJECT

public:
    explicit RichTextEditor(QWidget* parent = nullptr);

    QTextEdit* textEdit() const { return m_edit; }
    QToolBar* toolBar() const { return m_bar; }
    QFontComboBox* fontBox() const { return m_font; }
    QSpinBox* sizeBox() const { return m_size; }
    QAction* boldAction() const { return m_bold; }
    QAction* italicAction() const { return m_italic; }
    QAction* underlineAction() const { return m_underline; }
    QAction* colourAction() const { return m_colour; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    // nullptr until a data-fields handler is set.
    QAction* dataFieldsAction() const { return m_dataFields; }

    // The stored form: Qt rich-text HTML, or an empty text when the document holds no text.
    QString html() const;
    void setHtml(const QString& html);
    bool isEmpty() const;

    // Read-only also disables the bar.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    void setToolBarVisible(bool visible);

    // Colours the colour dialog offers besides the standard ones (the lines of "Colors.txt").
    void setCustomColours(const QList<QColor>& colours) { m_customColours = colours; }
    const QList<QColor>& customColours() const { return m_customColours; }
    // One line of "Colors.txt": a settings colour number (0x00BBGGRR, decimal or "$" hex) or a colour name
    // ("#RRGGBB", "red"). An invalid colour for anything else.
    static QColor colourFromLine(const QString& line);
    static QList<QColor> coloursFromLines(const QStringList& lines);

    // Shows the "Data Fields" button; pressing it calls the handler with the text box (the merge-field picker
    // inserts at the caret).
    void setDataFieldsHandler(std::function<void(QTextEdit*)> handler);

    // Asks for a colour (the dialog, with the custom colours) and gives it to the selection or the typing.
    void chooseColour();
    // Gives the selection, or the typing from the caret on, a colour without asking.
    void applyColour(const QColor& colour);

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mergeFormat(const QTextCharFormat& format);
    void showFormat(const QTextCharFormat& format);
    void updateEnabled();

    QToolBar* m_bar;
    QTextEdit* m_edit;
    QFontComboBox* m_font;
    QSpinBox* m_size;
    QAction* m_bold;
    QAction* m_italic;
    QAction* m_underline;
    QAction* m_colour;
    QAction* m_undo;
    QAction* m_redo;
    QAction* m_dataFields = nullptr;
    std::function<void(QTextEdit*)> m_dataFieldsHandler;
    QList<QColor> m_customColours;
    bool m_showing = false;
};
