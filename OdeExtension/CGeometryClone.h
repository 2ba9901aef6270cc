// A ghost record: the ghost a geometry keeps in another world's space so that
// bodies there collide with it too. The source owns its records; a record owns
// its ghost.
#pragma once

class IMCGeometry;
class IMCUniverse;
class IMCWorld;

class CGeometryClone
{
public:
	// Gives the ghost the source's body, so contacts with it reach that body.
	CGeometryClone(IMCWorld* world, IMCGeometry* ghost, IMCGeometry* source);
	virtual ~CGeometryClone();
	CGeometryClone(const CGeometryClone&) = delete;
	CGeometryClone& operator=(const CGeometryClone&) = delete;

	IMCGeometry* Ghost() const { return m_pGhost; }
	IMCWorld* World() const { return m_pWorld; }
	IMCUniverse* Universe() const { return m_pUniverse; }

private:
	IMCGeometry* m_pGhost;
	IMCWorld* m_pWorld;
	IMCUniverse* m_pUniverse;
};

// While on (the start, and nothing in MotionCore turns it off), a geometry
// list's DistributeGhosts only counts its ghosted geometries.
bool& MCGhostSuppression();
