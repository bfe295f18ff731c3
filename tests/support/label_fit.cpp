#include "tests/support/label_fit.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorlap::testing {

namespace {

// A rectangle in window coordinates (FLTK places every widget of a window so, whatever
// groups it is in).
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;

  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool inside(const Rect& room) const {
    return x >= room.x && y >= room.y && right() <= room.right() && bottom() <= room.bottom();
  }
  bool overlaps(const Rect& other) const {
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
  }
  std::string text() const {
    return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
           std::to_string(y);
  }
};

Rect boundsOf(const Fl_Widget& widget) {
  return {widget.x(), widget.y(), widget.w(), widget.h()};
}

std::string nameOf(const Fl_Widget& widget) {
  const char* label = widget.label();
  return label != nullptr ? "\"" + std::string(label) + "\"" : "an unlabelled widget";
}

bool hasLabel(const Fl_Widget& widget) {
  return widget.label() != nullptr && widget.label()[0] != '\0' &&
         widget.labeltype() != FL_NO_LABEL;
}

// Check buttons and their kin draw their mark in a square of the label size, 2 pixels in from
// the box's frame, and the label 2 pixels right of it.
const Fl_Light_Button* markedButton(const Fl_Widget& widget) {
  const auto* button = dynamic_cast<const Fl_Light_Button*>(&widget);
  return button != nullptr && button->down_box() != FL_NO_BOX ? button : nullptr;
}

Rect checkMark(const Fl_Light_Button& button) {
  const int size = button.labelsize();
  return {button.x() + Fl::box_dx(button.box()) + 2, button.y() + (button.h() - size) / 2, size,
          size};
}

// Where a label may go and how it is aligned there, as FLTK lays it out; false for a
// placement this does not know, which the caller reports.
bool roomOf(const Fl_Widget& widget, Rect& room, Fl_Align& align) {
  align = widget.align();
  const Rect box = boundsOf(widget);
  if ((align & FL_ALIGN_INSIDE) != 0 || (align & FL_ALIGN_POSITION_MASK) == FL_ALIGN_CENTER) {
    if (const Fl_Light_Button* button = markedButton(widget)) {
      const int frame = Fl::box_dx(button->box());
      const int left = frame + 2 + button->labelsize() + 2;
      room = {box.x + left, box.y, box.w - left - frame, box.h};
      return true;
    }
    // A light button without a down box draws a lamp of another shape.
    if (dynamic_cast<const Fl_Light_Button*>(&widget) != nullptr) {
      return false;
    }
    const Fl_Boxtype frame = widget.box();
    room = {box.x + Fl::box_dx(frame), box.y + Fl::box_dy(frame), box.w - Fl::box_dw(frame),
            box.h - Fl::box_dh(frame)};
    if (room.w > 11 && (align & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) != 0) {
      room.x += 3;
      room.w -= 6;
    }
    return true;
  }
  // Outside labels are drawn by the parent, in the space between the widget and the
  // parent's edge, aligned towards the widget.
  Fl_Group* parent = widget.parent();
  if (parent == nullptr) {
    return false;
  }
  const bool window = parent->as_window() != nullptr;
  const Rect outer{window ? 0 : parent->x(), window ? 0 : parent->y(), parent->w(), parent->h()};
  switch (align & FL_ALIGN_POSITION_MASK) {
    case FL_ALIGN_TOP:
      room = {box.x, outer.y, box.w, box.y - outer.y};
      align = (align & ~FL_ALIGN_TOP) | FL_ALIGN_BOTTOM;
      return true;
    case FL_ALIGN_BOTTOM:
      room = {box.x, box.bottom(), box.w, outer.bottom() - box.bottom()};
      align = (align & ~FL_ALIGN_BOTTOM) | FL_ALIGN_TOP;
      return true;
    case FL_ALIGN_LEFT:
      room = {outer.x, box.y, box.x - outer.x - 3, box.h};
      align = (align & ~FL_ALIGN_LEFT) | FL_ALIGN_RIGHT;
      return true;
    case FL_ALIGN_RIGHT:
      room = {box.right() + 3, box.y, outer.right() - box.right() - 3, box.h};
      align = (align & ~FL_ALIGN_RIGHT) | FL_ALIGN_LEFT;
      return true;
    default:
      return false;
  }
}

// A label of several lines as FLTK draws it in `room`: a line's height each, the block placed
// by the alignment, each line across as wide as its text.
Rect linesOf(const std::string& label, const Rect& room, Fl_Align align) {
  int widest = 0;
  int lines = 0;
  for (std::size_t start = 0; start <= label.size(); ++lines) {
    const std::size_t end = std::min(label.find('\n', start), label.size());
    widest = std::max(widest, static_cast<int>(fl_width(label.substr(start, end - start).c_str()) + 0.5));
    start = end + 1;
  }
  const int height = lines * fl_height();
  int x = room.x + (room.w - widest) / 2;
  if ((align & FL_ALIGN_LEFT) != 0) {
    x = room.x;
  } else if ((align & FL_ALIGN_RIGHT) != 0) {
    x = room.right() - widest;
  }
  int top = room.y + (room.h - height) / 2;
  if ((align & FL_ALIGN_TOP) != 0) {
    top = room.y;
  } else if ((align & FL_ALIGN_BOTTOM) != 0) {
    top = room.bottom() - height;
  }
  return {x, top, widest, height};
}

// The label's text as drawn in `room`: the advance width across, the ink from top to
// bottom.
Rect textOf(const Fl_Widget& widget, const Rect& room, Fl_Align align) {
  fl_font(widget.labelfont(), widget.labelsize());
  const char* label = widget.label();
  if (std::string(label).find('\n') != std::string::npos) {
    return linesOf(label, room, align);
  }
  const int width = static_cast<int>(fl_width(label) + 0.5);
  int inkX = 0, inkY = 0, inkW = 0, inkH = 0;
  fl_text_extents(label, inkX, inkY, inkW, inkH);
  int x = room.x + (room.w - width) / 2;
  if ((align & FL_ALIGN_LEFT) != 0) {
    x = room.x;
  } else if ((align & FL_ALIGN_RIGHT) != 0) {
    x = room.right() - width;
  }
  int baseline = room.y + (room.h - fl_height()) / 2 + fl_height() - fl_descent();
  if ((align & FL_ALIGN_TOP) != 0) {
    baseline = room.y + fl_height() - fl_descent();
  } else if ((align & FL_ALIGN_BOTTOM) != 0) {
    baseline = room.bottom() - fl_descent();
  }
  return {x, baseline + inkY, width, inkH};
}

// The text with the copy a shadow label draws 2 pixels right of and below it, in a room moved
// as far; only the text itself has to fit its room.
Rect withShadow(const Fl_Widget& widget, Rect text) {
  if (widget.labeltype() == FL_SHADOW_LABEL) {
    text.w += 2;
    text.h += 2;
  }
  return text;
}

void collect(Fl_Group& group, std::vector<Fl_Widget*>& widgets) {
  for (int i = 0; i < group.children(); ++i) {
    Fl_Widget* child = group.child(i);
    widgets.push_back(child);
    // Only plain groups hold controls; other composite widgets (a text display's scroll
    // bars) are parts of one control.
    if (child->as_group() != nullptr && typeid(*child) == typeid(Fl_Group)) {
      collect(*child->as_group(), widgets);
    }
  }
}

// What a widget paints apart from its label, where another label would be hidden or hide
// it: a check button its mark, a group its frame, anything else with a box its whole box.
std::vector<Rect> paintedBy(const Fl_Widget& widget) {
  if (const Fl_Light_Button* button = markedButton(widget)) {
    std::vector<Rect> parts{checkMark(*button)};
    if (button->box() != FL_NO_BOX) {
      parts.push_back(boundsOf(widget));
    }
    return parts;
  }
  if (widget.box() == FL_NO_BOX) {
    return {};
  }
  const Rect box = boundsOf(widget);
  if (typeid(widget) != typeid(Fl_Group)) {
    return {box};
  }
  const Fl_Boxtype frame = widget.box();
  const int left = Fl::box_dx(frame), top = Fl::box_dy(frame);
  const int right = Fl::box_dw(frame) - left, bottom = Fl::box_dh(frame) - top;
  return {{box.x, box.y, box.w, top},
          {box.x, box.bottom() - bottom, box.w, bottom},
          {box.x, box.y, left, box.h},
          {box.right() - right, box.y, right, box.h}};
}

}  // namespace

LabelFit measureLabels(Fl_Window& window) {
  LabelFit fit;
  std::vector<Fl_Widget*> widgets;
  collect(window, widgets);

  struct Label {
    const Fl_Widget* widget;
    Rect text;
  };
  std::vector<Label> labels;
  for (const Fl_Widget* widget : widgets) {
    if (!hasLabel(*widget)) {
      continue;
    }
    ++fit.labels;
    Rect room;
    Fl_Align align = 0;
    if (!roomOf(*widget, room, align) ||
        (widget->labeltype() != FL_NORMAL_LABEL && widget->labeltype() != FL_SHADOW_LABEL)) {
      fit.problems.push_back(nameOf(*widget) + ": a label placement this check does not know");
      continue;
    }
    const Rect text = textOf(*widget, room, align);
    if (!text.inside(room)) {
      fit.problems.push_back(nameOf(*widget) + " at size " + std::to_string(widget->labelsize()) +
                             ": its text, " + text.text() + ", leaves its room, " + room.text());
    }
    const Rect drawn = withShadow(*widget, text);
    labels.push_back({widget, drawn});
    if (!drawn.inside({0, 0, window.w(), window.h()})) {
      fit.problems.push_back(nameOf(*widget) + ": its text, " + drawn.text() +
                             ", leaves the window");
    }
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Label& label = labels[i];
    for (const Fl_Widget* other : widgets) {
      if (other == label.widget) {
        continue;
      }
      for (const Rect& part : paintedBy(*other)) {
        if (label.text.overlaps(part)) {
          fit.problems.push_back(nameOf(*label.widget) + ": its text, " + label.text.text() +
                                 ", runs into " + nameOf(*other) + " at " + part.text());
          break;
        }
      }
    }
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const Label& other = labels[j];
      if (label.text.overlaps(other.text)) {
        fit.problems.push_back(nameOf(*label.widget) + ": its text, " + label.text.text() +
                               ", runs into the text of " + nameOf(*other.widget));
      }
    }
  }
  return fit;
}

}  // namespace vorlap::testing
