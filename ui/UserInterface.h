// The 2D user interface: the application and its windows, surfaces, fonts,
// the drawing context and window frames.
//
// - O2DS::C2DApp (App.h, registry id 24): the window tree under "shell",
//   window classes, named windows, the modal stack and focus, layout files,
//   keys, mouse and controller toggles; GetApp() while it lives.
// - O2DS::I2DWindow (Window.h): the window base, its layout and input;
//   destroyed windows are freed when the outermost UI call returns.
// - The widgets the layouts make by class: text windows (TextWindow.h:
//   "text", "multitext", "xmltext"), buttons, radio buttons, selectors and
//   the mouse window (Widgets.h), the slider and the scroll view (Slider.h),
//   the text edit window (TextEdit.h), the list widgets (ListWidgets.h:
//   "xmlgridview", "WindowListForm").
//
// - CSurfaceManager (SurfaceManager.h, registry id 22) owns every surface,
//   the font texture (1024 x 1280 texels of 32-bit ARGB, its top-left
//   512 x 512 the TrueType glyph cache), the font renderer and the one
//   drawing context. Surfaces come from the resource groups "Fonts",
//   "FontDefs" and "Textures" and stay until ShutDown.
// - CTileMap (TileMap.h): one surface, tiles numbered from 0, optionally a
//   TrueType font beyond them.
// - CFontRendererInternal (FontRenderer.h): TrueType glyphs rendered once
//   into the cache through the font layer (platform/font), copied into the
//   texture once a frame by UpdateFontTexture.
// - O2DS::I2DDC (2DDC.h) and C2DDC (C2DDC.h): tiles and text drawn as
//   clipped quads through one dynamic buffer pair per pass (GlyphBatcher.h).
// - O2DS::CWindowFrame (WindowFrame.h): the tile frame around a window.
//
// Everything here belongs to the main thread. Texts, markup and surface
// files come from mods and other players: every read is bounded, codes are
// read only inside their text, pictures and tile scans stay inside the font
// texture, and rejections are logged once per name per interval (UiLog.h).
#pragma once

#include "ui/2DDC.h"
#include "ui/2DGeometry.h"
#include "ui/App.h"
#include "ui/C2DDC.h"
#include "ui/FontRenderer.h"
#include "ui/GlyphBatcher.h"
#include "ui/ListWidgets.h"
#include "ui/Slider.h"
#include "ui/SurfaceManager.h"
#include "ui/TextEdit.h"
#include "ui/TextWindow.h"
#include "ui/TileDefinition.h"
#include "ui/TileMap.h"
#include "ui/Widgets.h"
#include "ui/Window.h"
#include "ui/WindowFrame.h"
