// A log pane's view. Every row has the same height, so the row at a point,
// the rectangle of a row and the scroll range are arithmetic, and no work
// over the whole pane is done per line. Lines are shown whole: the widest
// line seen sets the horizontal scroll range.
#include "ui/qt/log_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace shelvane {
namespace {

// The floor also keeps row_height_ above zero, which the row arithmetic below divides by.
constexpr int kMinRowHeight = 13;
constexpr qsizetype kWidthCacheSize = 512;
constexpr qsizetype kRenderedCacheSize = 128;

// Lowering the maximum below the current value makes the bar pull its value back into range, so
// callers need not clamp it themselves.
void SetScrollBar(QScrollBar& bar, int maximum, int page, int step) {
  if (bar.minimum() != 0 || bar.maximum() != maximum) bar.setRange(0, maximum);
  if (bar.pageStep() != page) bar.setPageStep(page);
  if (bar.singleStep() != step) bar.setSingleStep(step);
}

}  // namespace

LogPane::LogPane(LineModel& model, QWidget* parent) : QAbstractItemView(parent), model_(model) {
  setModel(&model_);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The font comes first: LayoutNow divides by row_height_ and adds text_margin_ to the line
  // widths.
  MeasureFont();
  LayoutNow();
}

// Both caches hold results that depend on the font and margin, so they are emptied whenever these
// are measured again. Callers must also reset content_width_ and unmeasured_from_ if lines were
// already measured.
void LogPane::MeasureFont() {
  row_height_ = std::max(kMinRowHeight, fontMetrics().height());
  text_margin_ = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  widths_.clear();
  rendered_.clear();
}

void LogPane::SelectLastLine() {
  const int rows = model_.rowCount();
  if (rows == 0) return;
  const QModelIndex last = model_.index(rows - 1);
  QItemSelectionModel* selection = selectionModel();
  const QItemSelection selected = selection->selection();
  // Compares range bounds instead of listing selected indexes, so the check stays cheap on a full
  // pane. When the last line is already current and alone selected, the selection is left
  // untouched and no change signals go out.
  const bool only_last = selected.size() == 1 && selected.front().top() == rows - 1 &&
                         selected.front().bottom() == rows - 1;
  if (selection->currentIndex() != last || !only_last) {
    selection->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  }
  scrollTo(last);
}

QString LogPane::SelectedText() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int row : rows) lines << model_.line(row);
  return lines.join('\n');
}

void LogPane::CopySelection() const {
  QApplication::clipboard()->setText(SelectedText());
}

bool LogPane::SaveToFile(const QString& path) const {
  QFile file(path);
  // Truncate replaces an existing file's content, and Text writes each line feed as the platform's
  // line ending.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&file);
  for (int row = 0; row < model_.rowCount(); ++row) out << model_.line(row) << '\n';
  // The stream buffers its output, so a full disk may show up no earlier than here; the status is
  // read after the flush for that reason.
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

// The vertical bar counts rows, not pixels, so its value is itself a row number.
int LogPane::FirstVisibleRow() const {
  return verticalScrollBar()->value();
}

int LogPane::VisibleRows() const {
  // Counts whole rows, leaving out one cut off at the bottom; at least 1, so that paging and
  // scrolling still move in a very low pane.
  return std::max(1, viewport()->height() / row_height_);
}

QRect LogPane::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != &model_) return {};
  // The rectangle reaches at least the right edge of the viewport, so a highlight covers the full
  // width behind short lines. With content 900, viewport 400 and offset 100 it runs from -100 to
  // 800; with content 300 and offset 0 it is 400 wide.
  const int width = std::max(content_width_, viewport()->width() + horizontalOffset());
  return QRect(-horizontalOffset(), (index.row() - FirstVisibleRow()) * row_height_, width,
               row_height_);
}

// Works out the first row to show from the hint. The range is refreshed beforehand because a
// layout may still be pending after an append, and the old maximum would stop the bar short of the
// new last row.
void LogPane::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  // Only the vertical range is needed here; the rest waits for its turn.
  SetScrollBar(*verticalScrollBar(), std::max(0, model_.rowCount() - VisibleRows()), VisibleRows(),
               1);
  const int row = index.row();
  const int first = FirstVisibleRow();
  const int visible = VisibleRows();
  int target = first;
  switch (hint) {
    case PositionAtTop:
      target = row;
      break;
    case PositionAtBottom:
      target = row - visible + 1;
      break;
    case PositionAtCenter:
      target = row - visible / 2;
      break;
    case EnsureVisible:
      // With first 10 and 5 visible rows, row 14 moves nothing, while row 15 gives 15 - 5 + 1 = 11
      // and so shows rows 11 to 15. A target outside the range is clamped by the bar.
      if (row < first) target = row;
      if (row >= first + visible) target = row - visible + 1;
      break;
  }
  if (target != FirstVisibleRow()) verticalScrollBar()->setValue(target);
}

QModelIndex LogPane::indexAt(const QPoint& point) const {
  // Needed because integer division rounds toward zero: a point just above the viewport would
  // otherwise hit the first visible row.
  if (point.y() < 0) return {};
  const int row = FirstVisibleRow() + point.y() / row_height_;
  return row < model_.rowCount() ? model_.index(row) : QModelIndex();
}

QModelIndex LogPane::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = model_.rowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // Without a current line, movement starts from row 0. Steps past either end are clamped below,
  // so Up on the first line stays there.
  const int row = current.isValid() ? current.row() : 0;
  int next = row;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      next = row - 1;
      break;
    case MoveDown:
    case MoveNext:
      next = row + 1;
      break;
    case MovePageUp:
      next = row - VisibleRows();
      break;
    case MovePageDown:
      next = row + VisibleRows();
      break;
    case MoveHome:
      next = 0;
      break;
    case MoveEnd:
      next = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      break;
  }
  return model_.index(std::clamp(next, 0, rows - 1));
}

int LogPane::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

int LogPane::verticalOffset() const {
  // In pixels, as the base class expects, although the bar itself counts rows: row 20 at height 13
  // gives 260.
  return FirstVisibleRow() * row_height_;
}

// Lines are never edited; answering at once spares the option set-up that
// the base class does on every change of the current line.
bool LogPane::edit(const QModelIndex&, EditTrigger, QEvent*) {
  return false;
}

bool LogPane::isIndexHidden(const QModelIndex&) const {
  return false;
}

// Turns a rectangle in viewport coordinates into one range of whole rows; its horizontal extent
// plays no part. With first row 10 and height 13, a drag from y 5 to y 30 selects rows 10 to 12.
// Dragging beyond the lines clamps to the first or last row.
void LogPane::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int rows = model_.rowCount();
  if (rows == 0) return;
  const QRect area = rect.normalized();
  const int first = FirstVisibleRow();
  const int top = std::clamp(first + area.top() / row_height_, 0, rows - 1);
  const int bottom = std::clamp(first + area.bottom() / row_height_, 0, rows - 1);
  selectionModel()->select(QItemSelection(model_.index(top), model_.index(bottom)), command);
}

QRegion LogPane::visualRegionForSelection(const QItemSelection& selection) const {
  const int first = FirstVisibleRow();
  // One row past the whole visible ones, so that a row cut off at the bottom is covered too.
  // Clipping each range to these rows keeps the region small however much is selected.
  const int last = first + VisibleRows();
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid()) continue;
    const int top = std::max(range.top(), first);
    const int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    region += QRect(0, (top - first) * row_height_, viewport()->width(),
                    (bottom - top + 1) * row_height_);
  }
  return region;
}

// Gathers a burst of appended lines into one layout when control returns to the event loop. If
// LayoutNow has run in the meantime, the flag is down and the timer does nothing; with this as its
// context, the timer does not fire after the pane is gone.
void LogPane::ScheduleLayout() {
  if (layout_pending_) return;
  layout_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (layout_pending_) LayoutNow();
  });
}

void LogPane::LayoutNow() {
  layout_pending_ = false;
  const int rows = model_.rowCount();
  // Rows before unmeasured_from_ are already counted in content_width_, so only new lines are
  // measured. The width never shrinks when lines are dropped, just on a reset or a font or style
  // change.
  if (unmeasured_from_ < rows) {
    for (int row = unmeasured_from_; row < rows; ++row) {
      content_width_ = std::max(content_width_, LineWidth(model_.line(row)));
    }
    unmeasured_from_ = rows;
  }
  const int visible = VisibleRows();
  const int width = viewport()->width();
  // A scroll bar repaints on every change of its steps, even to the same
  // values, so each is set only when it differs.
  SetScrollBar(*verticalScrollBar(), std::max(0, rows - visible), visible, 1);
  SetScrollBar(*horizontalScrollBar(), std::max(0, content_width_ - width), width,
               std::max(1, fontMetrics().averageCharWidth()));
  viewport()->update();
}

void LogPane::updateGeometries() {
  // Done at once rather than scheduled, so that the bars match the new size straight away, for
  // instance after a resize.
  LayoutNow();
  QAbstractItemView::updateGeometries();
}

void LogPane::scrollContentsBy(int, int) {
  // Repaints the viewport instead of shifting its pixels; the row pixmaps keep that cheap.
  viewport()->update();
}

void LogPane::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  ScheduleLayout();
}

void LogPane::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  const int count = end - start + 1;
  // Keeps the mark on the same line as the rows move up. In a full pane of 1000 measured lines,
  // dropping row 0 moves the mark to 999, which is where the next line goes in and gets measured.
  if (start < unmeasured_from_) {
    unmeasured_from_ = std::max(start, unmeasured_from_ - count);
  }
  // Lines dropped above the visible ones leave the visible lines in place,
  // unless the pane follows its last line anyway.
  QScrollBar* vertical = verticalScrollBar();
  if (end < vertical->value() && vertical->value() < vertical->maximum()) {
    // Blocking the signal avoids a scroll for a view that does not move: at value 300, losing row
    // 0 gives 299 and the same lines on screen. The scheduled layout does the repaint.
    const QSignalBlocker quiet(vertical);
    vertical->setValue(vertical->value() - count);
  }
  ScheduleLayout();
}

void LogPane::reset() {
  QAbstractItemView::reset();
  // The lines may be entirely different now, so all are measured again; cached widths stay usable
  // because they depend on the text and font alone.
  content_width_ = 0;
  unmeasured_from_ = 0;
  ScheduleLayout();
}

int LogPane::LineWidth(const QString& line) const {
  auto found = widths_.find(line);
  if (found != widths_.end()) return *found;
  // Lines repeat a lot (a gateway's status line every cycle), so a small
  // cache saves most of the text shaping; it starts again when full.
  if (widths_.size() >= kWidthCacheSize) widths_.clear();
  const int width = fontMetrics().horizontalAdvance(line) + 2 * text_margin_;
  widths_.insert(line, width);
  return width;
}

const QPixmap& LogPane::RenderedRow(const QString& line, bool selected,
                                    QPalette::ColorGroup group) const {
  // Drawing text is the dear part of a repaint, and a pane that follows its
  // last line shows nearly the same lines turn after turn: each row is drawn
  // once into a pixmap and copied from there.
  QString key = line;
  // The same text can look four ways, selected or not and active or not, so both states are part
  // of the key.
  key += QChar(selected ? u'S' : u'N');
  key += QChar(group == QPalette::Active ? u'A' : u'I');
  auto found = rendered_.find(key);
  // The reference points into the cache, and a later call may clear it; use it before asking for
  // another row.
  if (found != rendered_.end()) return *found;
  if (rendered_.size() >= kRenderedCacheSize) rendered_.clear();
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels, then marked with the ratio, so that drawing below uses logical pixels
  // and text stays sharp on scaled screens.
  QPixmap pixmap(QSize(LineWidth(line), row_height_) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  const QPalette& colors = palette();
  pixmap.fill(colors.color(group, selected ? QPalette::Highlight : QPalette::Base));
  QPainter painter(&pixmap);
  painter.setFont(font());
  painter.setPen(colors.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter.drawText(QRect(text_margin_, 0, LineWidth(line), row_height_),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
  // Painting has to end before the pixmap is moved into the cache.
  painter.end();
  return *rendered_.insert(key, std::move(pixmap));
}

void LogPane::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const int rows = model_.rowCount();
  const int first = FirstVisibleRow();
  // Limits the work to the rows the exposed area touches: for y 26 to 51 at height 13, the third
  // and fourth visible rows.
  const int top = first + std::max(0, event->rect().top()) / row_height_;
  const int last = std::min(rows - 1, first + event->rect().bottom() / row_height_);
  const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  const QPalette& colors = palette();
  const QModelIndex current = currentIndex();
  const bool focused = hasFocus();
  QItemSelectionModel* selection = selectionModel();
  for (int row = top; row <= last; ++row) {
    const QModelIndex index = model_.index(row);
    const QRect rect = visualRect(index);
    const bool selected = selection->isSelected(index);
    // The row's pixmap is just as wide as its text, so the highlight to the right of it comes from
    // this fill.
    if (selected) painter.fillRect(rect, colors.brush(group, QPalette::Highlight));
    painter.drawPixmap(rect.topLeft(), RenderedRow(model_.line(row), selected, group));
    if (focused && index == current) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect;
      focus.backgroundColor = colors.color(group, selected ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void LogPane::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    MeasureFont();
    content_width_ = 0;
    // Widths taken with the old font or margin no longer hold, so the measuring restarts at row 0.
    unmeasured_from_ = 0;
    ScheduleLayout();
  }
  QAbstractItemView::changeEvent(event);
}

void LogPane::keyPressEvent(QKeyEvent* event) {
  // Caught before the base class, which would copy the current line alone rather than the whole
  // selection.
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* save = menu.addAction(tr("Save to file..."));
  // The menu runs its own event loop, so lines may arrive while it is open; the selection is read
  // after the choice. Dismissing it gives null, which matches neither action.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) CopySelection();
  if (chosen == save) AskAndSave();
}

void LogPane::AskAndSave() {
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save pane"), QString(), tr("Text files (*.txt)"));
  // An empty path means the operator cancelled. The file gets the lines held when writing starts,
  // including those that arrived while the dialog was open.
  if (path.isEmpty()) return;
  if (!SaveToFile(path)) {
    // Shown directly: this is about the operator's file, not the network.
    QMessageBox::warning(this, tr("Save pane"), tr("Cannot write %1").arg(path));
  }
}

}  // namespace shelvane
