#pragma once

#import <AppKit/AppKit.h>

@interface NSString (BezierConversions)
// The outline of the string's glyphs in `font`, upright (y up), as laid out
// by the text system.
- (NSBezierPath *)bezierWithFont:(NSFont *)font;
@end

// A layout manager that, while it has a path, collects the outlines of the
// glyphs it is asked to show into it instead of painting them.
@interface BezierNSLayoutManager : NSLayoutManager {
  NSBezierPath *theBezierPath;
}
- (NSBezierPath *)theBezierPath;
- (void)setTheBezierPath:(NSBezierPath *)path;
@end
