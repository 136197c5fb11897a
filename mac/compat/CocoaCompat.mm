#import "mac/compat/CocoaCompat.h"

#import "mac/gauge/BezierConversions.h"

#ifdef GNUSTEP

@interface CompatDockTile : NSDockTile
@end

@implementation CompatDockTile
- (NSSize)size {
  return NSMakeSize(128, 128);
}
@end

@implementation NSApplication (CompatDockTile)
- (NSDockTile *)dockTile {
  static CompatDockTile *tile = nil;
  if (tile == nil) {
    tile = [[CompatDockTile alloc] init];
    [tile setOwner:self];
  }
  return tile;
}
@end

void BeginOpenPanelSheet(NSOpenPanel *panel, NSWindow *window, NSString *fileType,
                         id<OpenSheetClient> client) {
  [panel beginSheetForDirectory:nil
                           file:nil
                          types:[NSArray arrayWithObject:fileType]
                 modalForWindow:window
                  modalDelegate:client
                 didEndSelector:@selector(openPanelDidEnd:returnCode:contextInfo:)
                    contextInfo:NULL];
}

// appendBezierPathWithGlyphs: leaves the pen's start and its advance as
// lone move-to points, which GNUstep counts in -bounds and which would pull
// a label off centre.
static void AppendDrawnElements(NSBezierPath *from, NSBezierPath *to) {
  NSInteger count = [from elementCount];
  for (NSInteger i = 0; i < count; ++i) {
    NSPoint points[3];
    NSBezierPathElement kind = [from elementAtIndex:i associatedPoints:points];
    switch (kind) {
      case NSMoveToBezierPathElement:
        if (i + 1 < count && [from elementAtIndex:i + 1] != NSMoveToBezierPathElement)
          [to moveToPoint:points[0]];
        break;
      case NSLineToBezierPathElement:
        [to lineToPoint:points[0]];
        break;
      case NSCurveToBezierPathElement:
        [to curveToPoint:points[2] controlPoint1:points[0] controlPoint2:points[1]];
        break;
      case NSClosePathBezierPathElement:
        [to closePath];
        break;
    }
  }
}

// GNUstep's layout manager draws text itself and never calls
// showPackedGlyphs:..., so the outline collector takes the glyphs here, one
// by one, at the places the layout gave them. They are laid down the way the
// flipped offscreen image of bezierWithFont: would have them (upside down
// about each baseline), so that its final flip makes them upright as on
// macOS.
@implementation BezierNSLayoutManager (GNUstepGlyphOutlines)

- (void)drawGlyphsForGlyphRange:(NSRange)glyphRange atPoint:(NSPoint)origin {
  NSBezierPath *collector = [self theBezierPath];
  if (collector == nil) return;
  for (NSUInteger i = glyphRange.location; i < NSMaxRange(glyphRange); ++i) {
    NSGlyph glyph = [self glyphAtIndex:i];
    if (glyph == NSNullGlyph || glyph == NSControlGlyph) continue;
    NSFont *font = [[self textStorage] attribute:NSFontAttributeName
                                         atIndex:[self characterIndexForGlyphAtIndex:i]
                                  effectiveRange:NULL];
    NSRect fragment = [self lineFragmentRectForGlyphAtIndex:i effectiveRange:NULL];
    NSPoint location = [self locationForGlyphAtIndex:i];

    NSBezierPath *outline = [NSBezierPath bezierPath];
    [outline moveToPoint:NSZeroPoint];
    [outline appendBezierPathWithGlyphs:&glyph count:1 inFont:font];

    NSAffineTransform *onBaseline = [NSAffineTransform transform];
    [onBaseline translateXBy:origin.x + NSMinX(fragment) + location.x
                         yBy:origin.y + NSMinY(fragment) + location.y];
    [onBaseline scaleXBy:1 yBy:-1];
    [outline transformUsingAffineTransform:onBaseline];
    AppendDrawnElements(outline, collector);
  }
}

@end

#else

void BeginOpenPanelSheet(NSOpenPanel *panel, NSWindow *window, NSString *fileType,
                         id<OpenSheetClient> client) {
  [panel setAllowedFileTypes:[NSArray arrayWithObject:fileType]];
  [panel beginSheetModalForWindow:window
                completionHandler:^(NSInteger result) {
                  [client openPanelDidEnd:panel returnCode:result contextInfo:NULL];
                }];
}

#endif
