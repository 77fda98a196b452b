/*
 * Builds the review column from the application model. The column holds a header with the
 * remaining count, a progress bar, filter and mask-all buttons, and up to six warning boxes. Below
 * it sit either the list of entity groups or an empty-state guide, then a collapsible drawer
 * listing the tokens of groups decided as mask. Each `AppModel::changed` runs `refresh`, which
 * updates header, warnings, list and drawer in that order. The list is a `QListView` over
 * `ReviewListModel`, which keeps rows attached to their groups by key and caches heights and
 * searches. `GroupRowDelegate` paints every row except the selected one, which a live `GroupRow`
 * index widget covers. User actions go back to the model and are followed by `notify`.
 */
#include "ui/review_panel.h"

#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/window_widgets.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace inkshade {

namespace {

// Horizontal inset shared by the header, the empty state, the drawer header and the token rows.
constexpr int sidePad = 16;
constexpr int drawerMaxHeight = 220;
// Width of the token column in drawer rows; tokens are elided to 6 px less so they never touch the
// display text beside them.
constexpr int tokenColumn = 96;
constexpr int tokenRowPad = 6;

// The open documents' ids in order, comma-joined; ids 3 and 7 give "3,7,". A change of this string
// tells the list model that its cached text searches are stale.
QString documentsSignature(const AppModel& model) {
    QString sig;
    for (const LoadedDocumentPtr& d : model.documents()) sig += QString::number(d->id) + QLatin1Char(',');
    return sig;
}

// The bar of the progress row: a track and the filled part.
class ProgressLine : public QWidget {
public:
    ProgressLine() { setFixedHeight(6); }
    void setFraction(qreal fraction) {
        // Clamped so that an out-of-range fraction can never fill past either end of the track.
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        update();
    }
    qreal fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 0, width(), height());
        QPainterPath shape;
        // A corner radius of half the height gives round ends; the fill is clipped to the same
        // path so that the filled part keeps the rounded left end.
        shape.addRoundedRect(track, height() / 2.0, height() / 2.0);
        p.fillPath(shape, T::text(0.1));
        p.setClipPath(shape);
        // On a 200 px wide bar, a fraction of 0.25 fills the leftmost 50 px.
        p.fillRect(QRectF(0, 0, width() * fraction_, height()), QColor::fromRgba(palette::accent));
    }

private:
    qreal fraction_ = 0;
};

// One warning: its text, full width, on an amber box.
class WarningLabel : public QLabel {
public:
    WarningLabel() {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setContentsMargins(10, 8, 10, 8);
        T::f(12, {.alpha = 0.9}).applyTo(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before `QLabel::paintEvent` opens its own, because
            // a widget can only have one active painter at a time.
            QPainter p(this);
            paintWarningBox(p, rect());
        }
        QLabel::paintEvent(event);
    }
};

// A framed box (the empty state).
class FramedBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(T::divider(), 1));
        p.setBrush(T::text(0.03));
        // The half-pixel inset puts the 1 px pen on whole pixels inside the widget, so the border
        // is neither blurred nor clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// A row whose whole area is one tap target.
class TapRow : public QWidget {
public:
    explicit TapRow(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The tap fires on release only while the pointer is still inside the row, so dragging off
        // the row cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// Plain text format keeps document-derived text from being read as rich-text markup; the optional
// object name lets the label be found by name.
QLabel* styledLabel(const QString& text, const TextStyle& style, const char* name = nullptr) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

// ---- the list's model -------------------------------------------------------------------------

// The visible groups by key. Rows follow their groups from one notification to the next; what a row
// shows is read from its group when it is drawn. The searches of the documents' texts (occurrences,
// document names) are made only for rows that are drawn and are kept until the group's surfaces or
// the open documents change.
class ReviewListModel : public QAbstractListModel {
public:
    explicit ReviewListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(&model) {}

    // The model is flat: a valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the display role answers, with the group's key; the delegate and the click handler
        // identify rows through this key.
        if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole) return {};
        return rows_[index.row()].group->key();
    }

    // Returns -1 for keys that are not among the visible groups.
    int rowOf(const QString& key) const { return index_.value(key, -1); }

    // The look with the real searches when `search` is set, else with what is known (an estimate
    // for the layout until the row is drawn).
    GroupRowLook look(int row, bool search) const {
        // Painting passes `search` true; height estimates pass false so that layout never triggers
        // a text search.
        const EntityGroup& g = *rows_[row].group;
        return GroupRowLook::of(*model_, g, facts(g, search));
    }

    // The row's height at `width` without buttons, kept while nothing it shows changes.
    int height(int row, int width) const {
        const Row& r = rows_[row];
        const GroupRowLook l = look(row, false);
        // The hash covers everything that affects height, plus the width, so a resize or a changed
        // subtitle recomputes the height and anything else reuses it.
        const size_t sig = qHashMulti(0, l.display, l.subtitle, l.documentsLine, int(l.decision), l.selected, width);
        if (r.height < 0 || r.sig != sig) {
            r.sig = sig;
            r.height = group_row::height(l, width, 0);
        }
        return r.height;
    }

    // Returns whether rows came or went.
    bool update(const QList<EntityGroupPtr>& visible) {
        // Cached searches depend on which documents are open, so any change in that set drops all
        // of them at once.
        if (const QString sig = documentsSignature(*model_); sig != documents_) {
            documents_ = sig;
            facts_.clear();
        }
        QHash<QString, int> wanted;
        wanted.reserve(visible.size());
        // `wanted` maps each visible key to its new row.
        for (int i = 0; i < visible.size(); ++i) wanted.insert(visible[i]->key(), i);

        // When the keys match in order, no structural signals are sent; only the group pointers
        // are refreshed below.
        const bool same = visible.size() == rows_.size() &&
                          std::equal(visible.begin(), visible.end(), rows_.begin(),
                                     [](const EntityGroupPtr& g, const Row& r) { return g->key() == r.group->key(); });
        if (!same) {
            // Rows of groups that are gone, in runs from the end.
            for (int i = int(rows_.size()) - 1; i >= 0; --i) {
                if (wanted.contains(rows_[i].group->key())) continue;
                const int last = i;
                while (i > 0 && !wanted.contains(rows_[i - 1].group->key())) --i;
                beginRemoveRows({}, i, last);
                rows_.remove(i, last - i + 1);
                endRemoveRows();
            }
            // The remaining rows in the new order.
            QList<Row> ordered = rows_;
            // Every surviving key is in `wanted`, so the stable sort puts the survivors in their
            // new relative order.
            std::stable_sort(ordered.begin(), ordered.end(), [&](const Row& a, const Row& b) {
                return wanted.value(a.group->key()) < wanted.value(b.group->key());
            });
            // The sort only permutes the same rows, so equal group pointers at every position mean
            // the order did not change.
            const bool reordered = !std::equal(ordered.begin(), ordered.end(), rows_.begin(),
                                               [](const Row& a, const Row& b) { return a.group == b.group; });
            if (reordered) {
                emit layoutAboutToBeChanged();
                QHash<QString, int> newRow;
                for (int i = 0; i < ordered.size(); ++i) newRow.insert(ordered[i].group->key(), i);
                // Persistent indexes, including the delegate's queued size updates, are moved to
                // their rows' new places so that they keep following the same groups.
                const QModelIndexList before = persistentIndexList();
                QModelIndexList after;
                for (const QModelIndex& index : before) after << this->index(newRow.value(rows_[index.row()].group->key()));
                rows_ = ordered;
                changePersistentIndexList(before, after);
                emit layoutChanged();
            }
            // New rows, in runs.
            QSet<QString> kept;
            for (const Row& r : rows_) kept.insert(r.group->key());
            // After removal and reordering, the kept rows are already in visible order, so each
            // run of unknown keys is inserted at its visible position. With rows [A C] and visible
            // [A B C], B goes in at row 1.
            for (int i = 0; i < visible.size();) {
                if (kept.contains(visible[i]->key())) {
                    ++i;
                    continue;
                }
                const int first = i;
                while (i < visible.size() && !kept.contains(visible[i]->key())) ++i;
                beginInsertRows({}, first, i - 1);
                for (int k = first; k < i; ++k) rows_.insert(k, Row{visible[k]});
                endInsertRows();
            }
        }
        // Kept rows also take the fresh pointers, since a group with the same key may be a new
        // object.
        for (int i = 0; i < visible.size(); ++i) rows_[i].group = visible[i];
        index_ = wanted;
        // Every row is reported as changed, because a row's look is read from its group at paint
        // time and any of them may now differ.
        if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
        return !same;
    }

private:
    struct Row {
        EntityGroupPtr group;
        // Mutable so that the const `height` can cache its result.
        mutable size_t sig = 0;
        mutable int height = -1;
    };
    struct KnownFacts {
        QStringList surfaces;
        GroupRowFacts facts;
    };

    // A cached result is reused only while the group's surface list is unchanged. Without a cache
    // hit and without `search`, an estimate is returned instead of searching the documents.
    GroupRowFacts facts(const EntityGroup& g, bool search) const {
        const auto it = facts_.constFind(g.key());
        if (it != facts_.cend() && it->surfaces == g.surfaces.items()) return it->facts;
        if (search) {
            GroupRowFacts found = GroupRowFacts::of(*model_, g);
            facts_.insert(g.key(), KnownFacts{g.surfaces.items(), found});
            return found;
        }
        // Until the row is drawn: an occurrence prefix and, with several documents, a line.
        GroupRowFacts estimate;
        estimate.occurrences = 99;
        if (model_->documents().size() >= 2) estimate.documentNames = QStringList(model_->documents().first()->name);
        return estimate;
    }

    QPointer<AppModel> model_;
    QList<Row> rows_;
    QHash<QString, int> index_;
    QString documents_;
    // Filled from const paths during painting, hence mutable.
    mutable QHash<QString, KnownFacts> facts_;
};

// Paints the rows; the selected row is covered by its widget, whose height it takes.
class GroupRowDelegate : public QStyledItemDelegate {
public:
    GroupRowDelegate(ReviewListModel* model, const QPointer<GroupRow>* selected, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), selected_(selected) {}

    void setView(QListView* view) { view_ = view; }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Rows span the viewport's width, whatever the option's rectangle says.
        const int w = view_->viewport()->width();
        // The selected row is sized to its widget's height at this width, so the index widget
        // exactly fills the item.
        if (GroupRow* row = coveringRow(index)) return {w, row->heightForWidth(w)};
        return {w, model_->height(index.row(), w)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The widget covers this row, so painting underneath it would be wasted.
        if (coveringRow(index)) return;
        const GroupRowLook look = model_->look(index.row(), true);
        group_row::paint(*painter, option.rect, look);
        // Drawn with what the searches found: a row whose estimate was wrong is laid out again.
        if (model_->height(index.row(), option.rect.width()) != option.rect.height()) {
            // The update is queued so the relayout happens after this paint, not inside it. The
            // QPointer and the persistent index drop the update if the delegate or the row is gone
            // by then.
            QMetaObject::invokeMethod(const_cast<GroupRowDelegate*>(this), [self = QPointer(const_cast<GroupRowDelegate*>(this)), index = QPersistentModelIndex(index)] {
                if (self && index.isValid()) emit self->sizeHintChanged(index);
            }, Qt::QueuedConnection);
        }
    }

private:
    GroupRow* coveringRow(const QModelIndex& index) const {
        GroupRow* row = *selected_;
        if (!row) return nullptr;
        // A row is covered when its key matches the key of the widget's look.
        return row->look().key == index.data().toString() ? row : nullptr;
    }

    ReviewListModel* model_;
    const QPointer<GroupRow>* selected_;
    QListView* view_ = nullptr;
};

class ReviewListView : public QListView {
public:
    ReviewListView() {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        // Adjust lays the items out again when the view is resized, so row heights follow the new
        // width.
        setResizeMode(QListView::Adjust);
        setMouseTracking(false);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(24);
    }
    // Lays the rows out now rather than at the next turn of the event loop.
    void layoutNow() { executeDelayedItemsLayout(); }
};

// ---- the drawer's list ------------------------------------------------------------------------

struct TokenRow {
    QString token;
    QString display;
    EntityKind kind;
    // Defaulted equality lets `setRows` recognise an unchanged list.
    bool operator==(const TokenRow&) const = default;
};

class TokenListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return rows_[index.row()].token;
    }
    const TokenRow& row(int i) const { return rows_[i]; }
    void setRows(QList<TokenRow> rows) {
        // An identical list causes no model reset, so the view neither rebuilds nor loses its
        // place.
        if (rows == rows_) return;
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    QList<TokenRow> rows_;
};

class TokenRowDelegate : public QStyledItemDelegate {
public:
    TokenRowDelegate(TokenListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {
        // A fixed-width system font for tokens, sized to match the 12 pt text style.
        mono_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono_.setPointSizeF(T::f(12).font.pointSizeF());
        display_ = T::f(12.5);
        kind_ = T::f(10.5, {.alpha = 0.45});
    }
    int rowHeight() const {
        // Two text lines plus padding above and below; with line heights of 18 and 14 the row is
        // 6+6+18+14 = 44 px.
        return tokenRowPad * 2 + QFontMetrics(display_.font).height() + QFontMetrics(kind_.font).height();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight()};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TokenRow& r = model_->row(index.row());
        // The content box is inset by the side padding horizontally and by the row padding
        // vertically.
        const QRect box = option.rect.adjusted(sidePad, tokenRowPad, -sidePad, -tokenRowPad);
        p->save();
        const QFontMetrics dm(display_.font);
        p->setFont(mono_);
        p->setPen(T::text(0.9));
        // The token sits in the fixed left column, on the same line as the display text and as
        // tall as it.
        p->drawText(QRect(box.left(), box.top(), tokenColumn, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(mono_).elidedText(r.token, Qt::ElideRight, tokenColumn - 6));
        const int x = box.left() + tokenColumn;
        // At least 1 px, so a very narrow row never produces a negative text rectangle.
        const int w = std::max(1, box.right() - x);
        p->setFont(display_.font);
        p->setPen(display_.color);
        p->drawText(QRect(x, box.top(), w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    dm.elidedText(r.display, Qt::ElideRight, w));
        p->setFont(kind_.font);
        p->setPen(kind_.color);
        // The kind label goes on a second line under the display text, in the same column.
        p->drawText(QRect(x, box.top() + dm.height(), w, QFontMetrics(kind_.font).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, kindLabel(r.kind));
        p->restore();
    }

private:
    TokenListModel* model_;
    QFont mono_;
    TextStyle display_;
    TextStyle kind_;
};

// ---- the panel --------------------------------------------------------------------------------

ReviewPanel::ReviewPanel(AppModel& model, Confirm confirm, QWidget* parent)
    : QWidget(parent), model_(&model), confirm_(std::move(confirm)) {
    setObjectName(QStringLiteral("reviewPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_reviewHeader());
    column->addWidget(new Divider(Qt::Horizontal));

    listModel_ = new ReviewListModel(model, this);
    list_ = new ReviewListView;
    list_->setObjectName(QStringLiteral("groupList"));
    // The delegate gets the address of `selectedRow_`, so it always sees whichever widget is
    // current.
    auto* delegate = new GroupRowDelegate(listModel_, &selectedRow_, list_);
    delegate->setView(list_);
    list_->setItemDelegate(delegate);
    list_->setModel(listModel_);
    // A click selects the group whose key the row carries; nothing happens once the model is gone.
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (model_ && index.isValid()) model_->selectGroup(index.data().toString());
    });
    // The list and the empty state share the same stretch, and `refreshList` shows exactly one of
    // them.
    column->addWidget(list_, 1);
    emptyState_ = _reviewEmptyState();
    column->addWidget(emptyState_, 1);
    column->addWidget(new Divider(Qt::Horizontal));
    column->addWidget(_mappingDrawer());

    // Every model change refreshes the whole panel; the direct call fills it for the initial
    // state.
    connect(model_, &AppModel::changed, this, &ReviewPanel::refresh);
    refresh();
}

ReviewPanel::~ReviewPanel() = default;

QListView* ReviewPanel::groupList() const { return list_; }
QListView* ReviewPanel::tokenList() const { return tokenList_; }
int ReviewPanel::rowCount() const { return listModel_->rowCount(); }
GroupRowLook ReviewPanel::rowLook(int row) const { return listModel_->look(row, true); }

QWidget* ReviewPanel::_reviewHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("reviewHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(sidePad, 14, sidePad, 12);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(styledLabel(QStringLiteral("自動で見つかった箇所"), T::f(14, {.weight = QFont::Medium}), "reviewTitle"));
    titleRow->addStretch(1);
    remaining_ = styledLabel(QString(), T::f(12, {.alpha = 0.6}), "remainingCount");
    titleRow->addWidget(remaining_);
    column->addLayout(titleRow);

    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("progressRow"));
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    auto* bar = new ProgressLine;
    bar->setObjectName(QStringLiteral("progressBar"));
    progressBar_ = bar;
    progress->addWidget(bar, 1, Qt::AlignVCenter);
    progressText_ = styledLabel(QString(), T::f(11.5, {.alpha = 0.6}), "progressText");
    progress->addWidget(progressText_);
    column->addWidget(progressRow_);

    buttonRow_ = new QWidget;
    buttonRow_->setObjectName(QStringLiteral("reviewButtons"));
    auto* flow = new FlowLayout(buttonRow_, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The filter button flips the unconfirmed-only flag and notifies, and the resulting refresh
    // relabels the button.
    filter_ = new Btn(QString(), [this] {
        if (!model_) return;
        model_->setOnlyUnconfirmed(!model_->onlyUnconfirmed());
        model_->notify();
    }, BtnKind::secondary, 12);
    filter_->setObjectName(QStringLiteral("filterButton"));
    flow->addWidget(filter_);
    // Created without an action; `refreshHeader` attaches one only while unconfirmed groups
    // remain.
    maskAll_ = new Btn(QStringLiteral("すべてマスクする"), nullptr, BtnKind::secondary, 12);
    maskAll_->setObjectName(QStringLiteral("maskAllButton"));
    flow->addWidget(maskAll_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the flow layout grow taller when its buttons wrap in a narrow panel.
    policy.setHeightForWidth(true);
    buttonRow_->setSizePolicy(policy);
    column->addWidget(buttonRow_);

    // Six hidden boxes are made up front, one for each warning `warningTexts` can produce, and
    // `refreshWarnings` fills and shows the first ones.
    for (int i = 0; i < 6; ++i) {
        QWidget* box = _warningBox();
        box->setObjectName(QStringLiteral("warning%1").arg(i + 1));
        // `_warningBox` returns a `WarningLabel`, which is a `QLabel`, so the cast holds.
        warnings_ << static_cast<QLabel*>(box);
        column->addWidget(box);
    }
    return header;
}

QWidget* ReviewPanel::_warningBox() {
    auto* box = new WarningLabel;
    box->hide();
    return box;
}

QWidget* ReviewPanel::_reviewEmptyState() {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(area);
    outer->setContentsMargins(sidePad, 16, sidePad, 16);
    auto* box = new FramedBox;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    QLabel* lead = styledLabel(QStringLiteral("ファイルを読み込むと、ここにマスクの候補が並びます。"), T::f(13, {.alpha = 0.85}), "emptyLead");
    lead->setWordWrap(true);
    column->addWidget(lead);
    const QStringList steps = {
        QStringLiteral("候補を1件ずつ「マスクする／このまま残す」で決める"),
        QStringLiteral("行をクリックすると、左の本文の該当箇所が光ります"),
        QStringLiteral("キーボードだけでも決められます（↑↓ で選ぶ・J マスク・K 残す・⌘Z 取り消し）"),
        QStringLiteral("全部決めると、下の「書き出す」が押せるようになります"),
    };
    // Each step gets a top-aligned number, so the number stays on the first line when the step
    // text wraps.
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* number = styledLabel(QString::number(i + 1), T::f(12, {.alpha = 0.45, .weight = QFont::Medium}));
        number->setAlignment(Qt::AlignTop);
        row->addWidget(number);
        QLabel* text = styledLabel(steps[i], T::f(12, {.alpha = 0.7}));
        text->setObjectName(QStringLiteral("emptyStep%1").arg(i + 1));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    outer->addWidget(box);
    // The stretch keeps the framed box at the top of the area.
    outer->addStretch(1);
    return area;
}

QWidget* ReviewPanel::_mappingDrawer() {
    auto* drawer = new QWidget;
    drawer->setObjectName(QStringLiteral("mappingDrawer"));
    auto* column = new QVBoxLayout(drawer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tapping the drawer header flips the model's open flag and notifies; `refreshDrawer` then
    // shows or hides the box and sets the height.
    auto* header = new TapRow([this] {
        if (!model_) return;
        model_->setMappingOpen(!model_->mappingOpen());
        model_->notify();
    });
    header->setObjectName(QStringLiteral("drawerHeader"));
    drawerHeader_ = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(sidePad, 10, sidePad, 10);
    row->setSpacing(8);
    drawerTitle_ = styledLabel(QString(), T::f(12.5, {.alpha = 0.85}), "drawerTitle");
    row->addWidget(drawerTitle_);
    row->addWidget(styledLabel(QStringLiteral("社内控え"), T::f(11, {.alpha = 0.4}), "drawerNote"));
    row->addStretch(1);
    drawerToggle_ = styledLabel(QString(), T::f(12, {.alpha = 0.6}), "drawerToggle");
    row->addWidget(drawerToggle_);
    column->addWidget(header);

    drawerBox_ = new QWidget;
    drawerBox_->setObjectName(QStringLiteral("drawerBox"));
    auto* box = new QVBoxLayout(drawerBox_);
    box->setContentsMargins(0, 0, 0, 8);
    box->setSpacing(0);
    tokenModel_ = new TokenListModel(this);
    tokenList_ = new QListView;
    tokenList_->setObjectName(QStringLiteral("tokenList"));
    tokenList_->setFrameShape(QFrame::NoFrame);
    // Every token row has the same height (`rowHeight`), which lets the view skip measuring rows
    // one by one.
    tokenList_->setUniformItemSizes(true);
    tokenList_->setSelectionMode(QAbstractItemView::NoSelection);
    tokenList_->setFocusPolicy(Qt::NoFocus);
    tokenList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tokenList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tokenList_->viewport()->setAutoFillBackground(false);
    tokenList_->setItemDelegate(new TokenRowDelegate(tokenModel_, tokenList_));
    tokenList_->setModel(tokenModel_);
    box->addWidget(tokenList_);
    // Shown instead of the list while no group is decided as mask.
    drawerEmpty_ = styledLabel(QStringLiteral("「マスクする」に決めた箇所がまだありません"), T::f(12, {.alpha = 0.5}), "drawerEmpty");
    drawerEmpty_->setContentsMargins(sidePad, 4, sidePad, 8);
    drawerEmpty_->setWordWrap(true);
    box->addWidget(drawerEmpty_);
    column->addWidget(drawerBox_);
    drawer_ = drawer;
    return drawer;
}

// ---- texts --------------------------------------------------------------------------------------

QString ReviewPanel::pageList(const DocumentPages& pages, qsizetype openDocuments) {
    // Each document's page numbers are joined with the middle-dot separator and followed by the
    // page suffix. The document name is prefixed only when two or more documents are open, and
    // items are joined by the ideographic comma; pages 1 and 3 become "1・3" plus the suffix.
    QStringList items;
    for (const auto& [name, numbers] : pages) {
        QStringList digits;
        for (int n : numbers) digits << QString::number(n);
        QString item = digits.join(QStringLiteral("・")) + QStringLiteral("ページ目");
        if (openDocuments >= 2) item = name + QStringLiteral(" の") + item;
        items << item;
    }
    return items.join(QStringLiteral("、"));
}

QStringList ReviewPanel::warningTexts(const AppModel& m) {
    // The number of open documents decides whether page lists name their documents.
    const qsizetype open = m.documents().size();
    QStringList texts;
    if (m.myNumberWarning()) {
        texts << QStringLiteral("12桁の連続数字があります。マイナンバーの可能性があるため自動検出は行いません。目視で確認してください。");
    }
    // Each page-list warning appears only when its list of pages is non-empty.
    if (const DocumentPages pages = m.ocrPages(); !pages.isEmpty()) {
        texts << pageList(pages, open) +
                     QStringLiteral("は画像から文字を読み取っています（OCR）。読み違えた箇所は候補に出ません。目視で確認してください。");
    }
    if (const DocumentPages pages = m.noTextPages(); !pages.isEmpty()) {
        texts << pageList(pages, open) +
                     QStringLiteral("から文字を取り出せません（スキャン画像の可能性）。このページの内容は検出されていません。目視で確認してください。");
    }
    if (const DocumentPages pages = m.scanFailedPages(); !pages.isEmpty()) {
        texts << pageList(pages, open) +
                     QStringLiteral("は文字の読み取りに失敗しました。このページの内容は検出されていません。目視で確認してください。");
    }
    if (m.annotationTextWarning()) {
        texts << QStringLiteral("押印・署名・記入欄などの注釈にテキストがある可能性があります。書き出しには残りますが自動検出の対象外です。目視で確認してください。");
    }
    // The zero-detection warning needs at least one open document and no loading, pending
    // analysis, analysis or redaction, so it never shows while results are still on their way.
    if (open > 0 && m.groups().isEmpty() && !m.loading() && !m.analysisPending() && !m.analyzing() && !m.redacting()) {
        texts << QStringLiteral("検出0件でした。「機密情報がない」ことの保証ではありません。全文を目視で確認してください。");
    }
    // The order of this list decides which warning box shows which text.
    return texts;
}

// ---- refreshing ---------------------------------------------------------------------------------

void ReviewPanel::refresh() {
    // Nothing is refreshed once the model is gone.
    if (!model_) return;
    refreshHeader();
    refreshWarnings();
    refreshList();
    refreshDrawer();
}

void ReviewPanel::refreshHeader() {
    const AppModel& m = *model_;
    const qsizetype total = m.groups().size();
    const bool any = total > 0;
    // The remaining count is read before the early return because its label is updated (though
    // hidden) even without groups.
    const int unconfirmed = m.unconfirmedCount();
    remaining_->setVisible(any);
    remaining_->setText(QStringLiteral("残り") + QString::number(unconfirmed) + QStringLiteral("件"));
    progressRow_->setVisible(any);
    buttonRow_->setVisible(any);
    // Without groups, the count, progress and button rows are hidden and the rest is skipped,
    // which also avoids dividing by a zero total below.
    if (!any) return;
    const int confirmed = m.confirmedCount();
    // For example, 3 confirmed groups of 12 fill a quarter of the bar.
    static_cast<ProgressLine*>(progressBar_)->setFraction(qreal(confirmed) / qreal(total));
    progressText_->setText(QString::number(confirmed) + QStringLiteral(" / ") + QString::number(total));
    filter_->setLabel(m.onlyUnconfirmed() ? QStringLiteral("すべて表示")
                                          : QStringLiteral("未確認だけ表示（") + QString::number(unconfirmed) +
                                                QStringLiteral("）"));
    if (unconfirmed > 0) {
        // `_maskAll` checks a QPointer after its await, because it can finish after the panel is
        // gone.
        maskAll_->setOnTap([this] {
            QCoro::Task<void> asking = _maskAll();
            (void)asking;
        });
    } else {
        // With nothing left unconfirmed, the button does nothing when tapped.
        maskAll_->setOnTap(nullptr);
    }
    // The labels' widths changed, so the flow layout is asked to recompute the row's wrapped
    // height.
    buttonRow_->updateGeometry();
}

void ReviewPanel::refreshWarnings() {
    const QStringList texts = warningTexts(*model_);
    // Boxes beyond the number of texts are hidden.
    for (int i = 0; i < warnings_.size(); ++i) {
        const bool shown = i < texts.size();
        if (shown) warnings_[i]->setText(texts[i]);
        warnings_[i]->setVisible(shown);
    }
}

void ReviewPanel::refreshList() {
    const AppModel& m = *model_;
    const bool any = !m.groups().isEmpty();
    emptyState_->setVisible(!any);
    list_->setVisible(any);

    // The scroll position is saved before the update and restored after the immediate layout, so
    // row changes do not make the list jump.
    const int scroll = list_->verticalScrollBar()->value();
    const bool rowsChanged = listModel_->update(m.visibleGroups());
    placeSelectedRow();
    // Lays out now, so that restoring the scroll value applies to the new geometry.
    list_->doItemsLayout();
    list_->verticalScrollBar()->setValue(scroll);

    // The selected row is brought into view when it is new or when rows came or went around it.
    const QString selected = m.selectedKey().value_or(QString());
    // Scrolling to the selection only on a new selection or changed rows leaves the user's own
    // scrolling alone otherwise.
    if (selected != shownSelection_ || rowsChanged) {
        shownSelection_ = selected;
        // A selected group that is not among the visible rows, such as a filtered-out one, is not
        // scrolled to.
        if (const int row = listModel_->rowOf(selected); row >= 0) {
            list_->scrollTo(listModel_->index(row), QAbstractItemView::EnsureVisible);
        }
    }
}

void ReviewPanel::placeSelectedRow() {
    const AppModel& m = *model_;
    const int row = m.selectedKey() ? listModel_->rowOf(*m.selectedKey()) : -1;
    // The old widget goes when no visible row is selected now or when it belongs to another key.
    if (selectedRow_ && (row < 0 || selectedRow_->look().key != *m.selectedKey())) {
        // The view lets go of the widget it holds for an index; the widget is ours to delete.
        const int old = listModel_->rowOf(selectedRow_->look().key);
        const QPointer<GroupRow> gone = selectedRow_;
        // Cleared before the view lets go, so the delegate stops treating the old row as covered.
        selectedRow_ = nullptr;
        if (old >= 0) list_->setIndexWidget(listModel_->index(old), nullptr);
        if (gone) {
            // Hidden at once, because the widget is only deleted at a later turn of the event
            // loop.
            gone->hide();
            gone->deleteLater();
        }
    }
    if (row < 0) return;
    if (!selectedRow_) {
        auto* widget = new GroupRow(*model_);
        // The widget is drawn immediately, so it gets the look with the real searches.
        widget->setLook(listModel_->look(row, true));
        selectedRow_ = widget;
        list_->setIndexWidget(listModel_->index(row), widget);
    } else {
        // The same key keeps the same widget, which only takes the fresh look.
        selectedRow_->setLook(listModel_->look(row, true));
    }
}

void ReviewPanel::refreshDrawer() {
    const AppModel& m = *model_;
    drawerTitle_->setText(QStringLiteral("差し替え名の一覧（") + QString::number(m.maskCount()) + QStringLiteral("件）"));
    const bool open = m.mappingOpen();
    drawerToggle_->setText(open ? QStringLiteral("閉じる ⌄") : QStringLiteral("開く ⌃"));
    drawerBox_->setVisible(open);
    if (!open) {
        // While the drawer is closed, it is exactly as tall as its header.
        drawer_->setFixedHeight(drawerHeader_->sizeHint().height());
        return;
    }
    QList<TokenRow> rows;
    for (const EntityGroupPtr& g : m.groups()) {
        // Token rows come from the groups decided as mask, in the model's group order.
        if (g->decision == MaskDecision::mask) rows.append({g->token, g->display, g->kind()});
    }
    tokenModel_->setRows(rows);
    tokenList_->setVisible(!rows.isEmpty());
    drawerEmpty_->setVisible(rows.isEmpty());
    const int rowHeight = static_cast<TokenRowDelegate*>(tokenList_->itemDelegate())->rowHeight();
    // The list's height is capped at the drawer maximum less the box's 8 px bottom margin. With 44
    // px rows, 3 rows give 132 px, while 10 rows would give 440 and are capped at 212, leaving the
    // list to scroll.
    const int listHeight = std::min<int>(drawerMaxHeight - 8, int(rows.size()) * rowHeight);
    tokenList_->setFixedHeight(listHeight);
    // The drawer is as tall as its contents; the list of groups takes the rest.
    const int boxHeight = rows.isEmpty() ? drawerEmpty_->heightForWidth(std::max(width(), 200)) : listHeight;
    // The drawer's height is the header, the box and the box's 8 px bottom margin.
    drawer_->setFixedHeight(drawerHeader_->sizeHint().height() + boxHeight + 8);
}

// ---- mask all -----------------------------------------------------------------------------------

QCoro::Task<void> ReviewPanel::_maskAll() {
    // Without a model or a confirm callback, mask-all does nothing.
    if (!model_ || !confirm_) co_return;
    const QPointer<ReviewPanel> self = this;
    // The count is taken before asking and quoted in the confirmation message.
    const int n = model_->unconfirmedCount();
    QCoro::Task<bool> asking = confirm_(QStringLiteral("すべてマスクする"),
                                        QStringLiteral("未確認の") + QString::number(n) +
                                            QStringLiteral("件をまとめて「マスクする」にします。"));
    const bool confirmed = co_await std::move(asking);
    // While the question is open, the panel or the model may go away, so both are checked again
    // before acting.
    if (!confirmed || !self || !model_) co_return;
    model_->maskAll();
}

}  // namespace inkshade
