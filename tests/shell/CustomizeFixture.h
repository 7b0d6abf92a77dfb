#pragma once

#include "MainFormFixture.h"

#include "shell/CustomizeForm.h"
#include "shell/RecordEditor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// The main window on a fresh program folder with the settings window open on it, driven by real events.
class CustomizeFixture : public MainFormFixture
{
protected:
    ~CustomizeFixture() override { dialog.reset(); }

    TCustomizeForm& open(int tab = -1)
    {
        dialog = std::make_unique<TCustomizeForm>(state->settings(), *dm, tab, form.get());
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }

    template <class W = QWidget> W* child(const QString& name) const
    {
        W* w = dialog->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << qPrintable(name);
        return w;
    }

    void click(const QString& name) const
    {
        auto* button = child<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << qPrintable(name);
        // A check box reacts only on its box and caption, not on the rest of a wide row.
        const QPoint where =
            qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, where);
    }

    // Replaces a box's text by typing, as a user would.
    void type(const QString& name, const QString& text) const
    {
        QWidget* box = child(name);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    // Picks an item of a drop-down with the keyboard.
    static void choose(QComboBox* box, const QString& text)
    {
        ASSERT_NE(box, nullptr);
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << qPrintable(text);
        box->setFocus();
        while (box->currentIndex() < target)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > target)
            QTest::keyClick(box, Qt::Key_Up);
    }

    RecordEditor* editor(const QString& name) const { return dialog->editor(name); }
    // Presses a navigator button of an editor ("Insert", "Delete", "Edit", "Post", "Cancel").
    void press(const QString& editorName, const QString& step) const { click(editorName + step); }
    void chooseRecord(const QString& editorName, const QString& description) const
    {
        choose(editor(editorName)->list(), description);
    }

    QString iniValue(const QString& section, const QString& key) const
    {
        return readIni(state->settings().fileName()).readString(section, key);
    }

    std::unique_ptr<TCustomizeForm> dialog;
};
