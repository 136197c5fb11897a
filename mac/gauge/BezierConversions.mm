#import "mac/gauge/BezierConversions.h"

#import "mac/gauge/RectMapping.h"

@implementation BezierNSLayoutManager

- (void)dealloc {
  [self setTheBezierPath:nil];
  [super dealloc];
}

- (NSBezierPath *)theBezierPath {
  return theBezierPath;
}

- (void)setTheBezierPath:(NSBezierPath *)path {
  if (path == theBezierPath) return;
  [theBezierPath release];
  theBezierPath = [path retain];
}

- (void)showPackedGlyphs:(char *)packedGlyphs
                  length:(NSUInteger)glyphLen
              glyphRange:(NSRange)glyphRange
                 atPoint:(NSPoint)point
                    font:(NSFont *)font
                   color:(NSColor *)color
      printingAdjustment:(NSSize)printingAdjustment {
  if (theBezierPath == nil) return;
  [theBezierPath moveToPoint:point];
  [theBezierPath appendBezierPathWithPackedGlyphs:packedGlyphs];
}

@end

@implementation NSString (BezierConversions)

- (NSBezierPath *)bezierWithFont:(NSFont *)font {
  NSTextStorage *storage =
      [[NSTextStorage alloc] initWithString:self
                                 attributes:[NSDictionary dictionaryWithObject:font
                                                                        forKey:NSFontAttributeName]];
  BezierNSLayoutManager *layout = [[BezierNSLayoutManager alloc] init];
  NSTextContainer *container = [[NSTextContainer alloc] init];
  [layout addTextContainer:container];
  [container release];
  [storage addLayoutManager:layout];
  [layout release];

  NSBezierPath *outline = [NSBezierPath bezierPath];
  [layout setTheBezierPath:outline];
  // The glyphs must be "drawn" for the layout manager to hand them out; a
  // tiny flipped image is the cheapest place to draw them into.
  NSImage *scratch = [[NSImage alloc] initWithSize:NSMakeSize(10, 10)];
  [scratch setFlipped:YES];
  [scratch lockFocus];
  [layout drawGlyphsForGlyphRange:[layout glyphRangeForTextContainer:container] atPoint:NSZeroPoint];
  [scratch unlockFocus];
  [scratch release];
  [layout setTheBezierPath:nil];
  [storage release];

  [outline transformUsingAffineTransform:[[NSAffineTransform transform] flipVertical:[outline bounds]]];
  return outline;
}

@end
