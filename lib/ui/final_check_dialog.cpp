/*
 * Builds the final-check sheet from top to bottom: a warning icon, a centred title, the caller's
 * message with the fixed note appended, and a right-aligned row of two buttons. The back button
 * finishes the sheet with 0 and the confirming button with 1.
 */
#include "ui/final_check_dialog.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace inkshade {

QString FinalCheckDialog::note() {
    // The two leading line breaks leave one empty line between the caller's message and this note,
    // because the constructor appends the note directly to the message.
    return QStringLiteral("\n\n自動検出は候補を提示するところまでです。最後に目視でご確認ください。");
}

FinalCheckDialog::FinalCheckDialog(QWidget* over, const QString& confirmLabel, const QString& message)
    : ModalSheet(over) {
    setObjectName(QStringLiteral("finalCheck"));
    QVBoxLayout* layout = cardLayout();

    auto* icon = new IconView(Icon::warning, 30, QColor::fromRgba(palette::warning));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    auto* title = new QLabel(QStringLiteral("仕上げの確認をお願いします"));
    title->setObjectName(QStringLiteral("title"));
    T::f(15).applyTo(title);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addSpacing(16);

    auto* content = new QLabel(message + note());
    content->setObjectName(QStringLiteral("message"));
    T::f(12.5, {.alpha = 0.8}).applyTo(content);
    // Plain text format shows any tag-like characters in the caller's message as they are, not as
    // rich text.
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    // With word wrap on, the fixed width sets where lines break, so a long message adds lines
    // instead of widening the card.
    content->setFixedWidth(470);
    layout->addWidget(content);
    layout->addSpacing(20);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* back = new SheetButton(QStringLiteral("戻る"), T::text(0.7), 13);
    back->setObjectName(QStringLiteral("back"));
    auto* confirm = new SheetButton(confirmLabel, QColor::fromRgba(palette::accent), 13);
    confirm->setObjectName(QStringLiteral("confirm"));
    connect(back, &QAbstractButton::clicked, this, [this] { done(0); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { done(1); });
    buttons->addWidget(back);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
}

}  // namespace inkshade
