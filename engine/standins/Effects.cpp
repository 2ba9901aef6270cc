#include "engine/standins/Effects.h"

#include "engine/standins/Journal.h"

using engine::standins::Note;

CPostFX::CPostFX() { Note("CPostFX::CPostFX"); }
CPostFX::~CPostFX() { Note("CPostFX::~CPostFX"); }
