#pragma once
// A colour of the view layer: red, green, blue and alpha from 0 to 1, straight (not multiplied by alpha).

struct UIColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  static UIColor colorWithRed(double r, double g, double b, double a) { return UIColor{r, g, b, a}; }
  static UIColor colorWithWhite(double white, double a) { return UIColor{white, white, white, a}; }
  static UIColor clearColor() { return UIColor{0, 0, 0, 0}; }
  static UIColor blackColor() { return UIColor{0, 0, 0, 1}; }
  static UIColor whiteColor() { return UIColor{1, 1, 1, 1}; }
  static UIColor grayColor() { return UIColor{0.5, 0.5, 0.5, 1}; }
  static UIColor lightGrayColor() { return UIColor{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }

  bool operator==(const UIColor&) const = default;
};
