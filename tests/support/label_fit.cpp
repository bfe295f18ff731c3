#include "tests/support/label_fit.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorlap::testing {

namespace {

// Room kept between a label and anything else painted beside it, across and above or below:
// closer, a label reads as touching its neighbour, or a shadow as part of it. FLTK itself
// leaves a label above its widget only a pixel under a descender.
constexpr int kClearanceAcross = 2;
constexpr int kClearanceAbove = 1;
// Texts side by side on one line stand at least this many spaces apart, or two of them read
// as one phrase.
constexpr int kSpacesApart = 2;
// Rows kept between a field's text and its frame, above and below: a digit that touches the
// frame reads as cut off.
constexpr int kFieldClearance = 1;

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
  Rect grown(int across, int above) const {
    return {x - across, y - above, w + 2 * across, h + 2 * above};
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

bool isTabPage(const Fl_Widget& widget) {
  return widget.parent() != nullptr && dynamic_cast<const Fl_Tabs*>(widget.parent()) != nullptr;
}

// A tab page's label is drawn by its tabs, which size the tab to it.
bool hasLabel(const Fl_Widget& widget) {
  return widget.label() != nullptr && widget.label()[0] != '\0' &&
         widget.labeltype() != FL_NO_LABEL && !isTabPage(widget);
}

// Groups whose children are controls of their own, drawn inside a frame; other composite
// widgets (a text display's scroll bars) are parts of one control.
bool holdsControls(const Fl_Widget& widget) {
  return typeid(widget) == typeid(Fl_Group) || typeid(widget) == typeid(Fl_Scroll) ||
         dynamic_cast<const Fl_Tabs*>(&widget) != nullptr;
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

// `text` in `font` as drawn in `room`: the advance width across; from top to bottom the ink
// of one line, or the lines' height for text of several (a line break, or wrapped).
Rect textOf(const char* text, Fl_Font font, Fl_Fontsize size, const Rect& room, Fl_Align align) {
  fl_font(font, size);
  const bool lines = std::strchr(text, '\n') != nullptr || (align & FL_ALIGN_WRAP) != 0;
  int width = 0;
  int height = 0;
  int top = 0;
  if (lines) {
    width = (align & FL_ALIGN_WRAP) != 0 ? room.w : 0;
    fl_measure(text, width, height, 0);
    top = room.y + (room.h - height) / 2;
    if ((align & FL_ALIGN_TOP) != 0) {
      top = room.y;
    } else if ((align & FL_ALIGN_BOTTOM) != 0) {
      top = room.bottom() - height;
    }
  } else {
    width = static_cast<int>(fl_width(text) + 0.5);
    int inkX = 0, inkY = 0, inkW = 0;
    fl_text_extents(text, inkX, inkY, inkW, height);
    int baseline = room.y + (room.h - fl_height()) / 2 + fl_height() - fl_descent();
    if ((align & FL_ALIGN_TOP) != 0) {
      baseline = room.y + fl_height() - fl_descent();
    } else if ((align & FL_ALIGN_BOTTOM) != 0) {
      baseline = room.bottom() - fl_descent();
    }
    top = baseline + inkY;
  }
  int x = room.x + (room.w - width) / 2;
  if ((align & FL_ALIGN_LEFT) != 0) {
    x = room.x;
  } else if ((align & FL_ALIGN_RIGHT) != 0) {
    x = room.right() - width;
  }
  return {x, top, width, height};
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

void collect(Fl_Group& group, std::vector<Fl_Widget*>& widgets, std::vector<Fl_Tabs*>& tabs) {
  for (int i = 0; i < group.children(); ++i) {
    Fl_Widget* child = group.child(i);
    // A hidden widget paints nothing: a scroll's bars while everything fits.
    if (child->visible() == 0 && !isTabPage(*child)) {
      continue;
    }
    widgets.push_back(child);
    if (auto* pages = dynamic_cast<Fl_Tabs*>(child)) {
      tabs.push_back(pages);
    } else if (holdsControls(*child)) {
      collect(*child->as_group(), widgets, tabs);
    }
  }
}

// The sets of widgets that are on screen together: everything outside tabs with the page of
// one tab; a page's own tabs are not looked into.
std::vector<std::vector<Fl_Widget*>> views(Fl_Window& window) {
  std::vector<Fl_Widget*> common;
  std::vector<Fl_Tabs*> tabs;
  collect(window, common, tabs);
  if (tabs.empty()) {
    return {common};
  }
  std::vector<std::vector<Fl_Widget*>> all;
  for (Fl_Tabs* pages : tabs) {
    for (int i = 0; i < pages->children(); ++i) {
      std::vector<Fl_Widget*> view = common;
      std::vector<Fl_Tabs*> inner;
      view.push_back(pages->child(i));
      if (Fl_Group* page = pages->child(i)->as_group()) {
        collect(*page, view, inner);
      }
      all.push_back(view);
    }
  }
  return all;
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
  if (!holdsControls(widget)) {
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

// The text a field shows in its box: an input's one line, a value output's number.
bool fieldText(const Fl_Widget& widget, std::string& text, Fl_Font& font, Fl_Fontsize& size,
               Fl_Boxtype& box) {
  if (const auto* input = dynamic_cast<const Fl_Input_*>(&widget)) {
    if (input->input_type() == FL_MULTILINE_INPUT) {
      return false;
    }
    text = input->value();
    font = input->textfont();
    size = input->textsize();
    box = input->box();
    return true;
  }
  if (const auto* output = dynamic_cast<const Fl_Value_Output*>(&widget)) {
    char number[128];
    const_cast<Fl_Value_Output*>(output)->format(number);
    text = number;
    font = output->textfont();
    size = output->textsize();
    // Drawn in a down box when it has none.
    box = output->box() != FL_NO_BOX ? output->box() : FL_DOWN_BOX;
    return true;
  }
  return false;
}

struct Text {
  const Fl_Widget* widget;
  Rect drawn;
  // A space's width in its font.
  int space;
  // Drawn outside its widget, which must then keep clear of it too.
  bool outside;
};

void note(LabelFit& fit, const std::string& problem) {
  if (std::find(fit.problems.begin(), fit.problems.end(), problem) == fit.problems.end()) {
    fit.problems.push_back(problem);
  }
}

// The labels and fields of one view: each inside its room and the window, and the labels clear
// of everything else painted there.
void measureView(const Fl_Window& window, const std::vector<Fl_Widget*>& widgets,
                 std::vector<const Fl_Widget*>& counted, LabelFit& fit) {
  std::vector<Text> labels;
  for (const Fl_Widget* widget : widgets) {
    std::string value;
    Fl_Font font = FL_HELVETICA;
    Fl_Fontsize size = FL_NORMAL_SIZE;
    Fl_Boxtype box = FL_NO_BOX;
    if (fieldText(*widget, value, font, size, box) && !value.empty()) {
      const Rect room{widget->x() + Fl::box_dx(box), widget->y() + Fl::box_dy(box),
                      widget->w() - Fl::box_dw(box), widget->h() - Fl::box_dh(box)};
      const Rect text = textOf(value.c_str(), font, size, room, FL_ALIGN_LEFT);
      const Rect clear{room.x, room.y + kFieldClearance, room.w, room.h - 2 * kFieldClearance};
      if (!text.inside(clear)) {
        note(fit, "the text \"" + value + "\" of " + nameOf(*widget) + " at size " +
                      std::to_string(size) + ", " + text.text() +
                      ", touches or leaves its field, " + room.text());
      }
    }
    if (!hasLabel(*widget)) {
      continue;
    }
    if (std::find(counted.begin(), counted.end(), widget) == counted.end()) {
      counted.push_back(widget);
    }
    Rect room;
    Fl_Align align = 0;
    if (!roomOf(*widget, room, align) ||
        (widget->labeltype() != FL_NORMAL_LABEL && widget->labeltype() != FL_SHADOW_LABEL)) {
      note(fit, nameOf(*widget) + ": a label placement this check does not know");
      continue;
    }
    const Rect text =
        textOf(widget->label(), widget->labelfont(), widget->labelsize(), room, align);
    if (!text.inside(room)) {
      note(fit, nameOf(*widget) + " at size " + std::to_string(widget->labelsize()) +
                    ": its text, " + text.text() + ", leaves its room, " + room.text());
    }
    const Rect drawn = withShadow(*widget, text);
    fl_font(widget->labelfont(), widget->labelsize());
    const bool outside =
        (align & FL_ALIGN_INSIDE) == 0 && (align & FL_ALIGN_POSITION_MASK) != FL_ALIGN_CENTER;
    labels.push_back({widget, drawn, static_cast<int>(fl_width(' ') + 0.5), outside});
    if (!drawn.inside({0, 0, window.w(), window.h()})) {
      note(fit, nameOf(*widget) + ": its text, " + drawn.text() + ", leaves the window");
    }
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Text& label = labels[i];
    const Rect near = label.drawn.grown(kClearanceAcross, kClearanceAbove);
    for (const Fl_Widget* other : widgets) {
      if (other == label.widget && !label.outside) {
        continue;
      }
      for (const Rect& part : paintedBy(*other)) {
        if (near.overlaps(part)) {
          note(fit, nameOf(*label.widget) + ": its text, " + label.drawn.text() + ", runs into " +
                        nameOf(*other) + " at " + part.text());
          break;
        }
      }
    }
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const Text& other = labels[j];
      const Rect& a = label.drawn;
      const Rect& b = other.drawn;
      const bool oneLine = a.y < b.bottom() && b.y < a.bottom();
      const int apart = std::max(a.x, b.x) - std::min(a.right(), b.right());
      if (oneLine ? apart < kSpacesApart * std::max(label.space, other.space) : near.overlaps(b)) {
        note(fit, nameOf(*label.widget) + ": its text, " + a.text() +
                      (oneLine ? ", stands too close to read apart from the text of "
                               : ", runs into the text of ") +
                      nameOf(*other.widget));
      }
    }
  }
}

}  // namespace

LabelFit measureLabels(Fl_Window& window) {
  LabelFit fit;
  std::vector<const Fl_Widget*> counted;
  for (const std::vector<Fl_Widget*>& view : views(window)) {
    measureView(window, view, counted, fit);
  }
  fit.labels = static_cast<int>(counted.size());
  return fit;
}

}  // namespace vorlap::testing
