// Stand-in of visual effects: the post-effect object. Nothing is drawn. Main
// thread only.
#pragma once

// The screen post-effect object, owned by the scene graph parser.
class CPostFX
{
public:
	CPostFX();
	virtual ~CPostFX();
};
