// The 2D user interface: surfaces, fonts, the drawing context and window
// frames (the window system and its widgets build on these).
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
#include "ui/C2DDC.h"
#include "ui/FontRenderer.h"
#include "ui/GlyphBatcher.h"
#include "ui/SurfaceManager.h"
#include "ui/TileDefinition.h"
#include "ui/TileMap.h"
#include "ui/WindowFrame.h"
