// Sound objects: records and shared definitions of the object database,
// once-only instances that follow their object, others that restart, the
// pitch range, the server and a service that went first.
#include "sound/tests/SoundTestUtil.h"

#include "engine/odb/tests/OdbTestUtil.h"
#include "sound/Channel.h"
#include "sound/DummySoundSystem.h"
#include "sound/SoundObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using soundtest::k2DHandle;
using soundtest::k3DHandle;
using soundtest::Playback;

// Extends the playback fixture with an object database: a shared "SoundDesc" definition and a
// "Tank" root whose keys cover a reference by name, a plain sound with a pitch, a once-only sound
// with an octave range and three broken records.
class SoundObjects : public Playback
{
protected:
	void SetUp() override
	{
		// Runs first so that the service, its sounds and the templates exist before any record
		// names them.
		Playback::SetUp();
		odb = new odbtest::CTestODB;
		CObjectDataBase::m_pSingleton = odb;
		// Loaded before "Tank" because Motor's sName='Engine' refers to this entry; Motor then
		// takes its sound, bOnce and volume from here.
		Load("SoundDesc", "<SoundDesc><Engine sSound='engine' bOnce='1' fVolume='0.5'/></SoundDesc>");
		Load("Tank", "<Tank>"
		             "<Motor sName='Engine'/>"
		             "<Gun sSound='shot' fPitch='1'/>"
		             "<Turret sSound='engine' bOnce='1' fOctaveLow='-1' fOctaveHigh='1'/>"
		             "<Broken sName='Nowhere'/>"
		             "<Mute sSound='nothing'/>"
		             "<Empty/>"
		             "</Tank>");
		// The root handle every case passes to InitFromODBName.
		tank = odb->OpenKey("Tank");
		// Points at the fixture's service; TearDown clears it again before Playback::TearDown
		// destroys that service.
		ISoundSystem::m_pSingleton = sound.get();
	}
	void TearDown() override
	{
		// Both singletons are cleared before the database is released and the service reset, so
		// neither points at a freed object during teardown.
		ISoundSystem::m_pSingleton = nullptr;
		CObjectDataBase::m_pSingleton = nullptr;
		odb->Release();
		Playback::TearDown();
	}
	void Load(const char* rootName, const std::string& xml)
	{
		// Writes the XML as "<rootName>.xml" under the temporary install folder and parses it; the
		// parsed tree is freed on return, while the file is released after LoadDefinition has used
		// it.
		const std::string path = root.Write(std::string(rootName) + ".xml", xml);
		base::CStdFile* file = new base::CStdFile(path.c_str());
		base::CStdXMLParser parser;
		parser.SetXML(*file);
		std::unique_ptr<base::CStdXMLTreeNode> tree(parser.Parse());
		ASSERT_TRUE(odb->LoadDefinition(rootName, file, tree.get())) << rootName;
		file->Release();
	}
	int Playing2D() const
	{
		// Each playing channel adds 1 through the bool-to-int conversion.
		int n = 0;
		for (CChannel* channel : sound->Get2DChannels())
			n += channel->IsPlaying();
		return n;
	}

	odbtest::CTestODB* odb = nullptr;
	long tank = 0;
};

}  // namespace

TEST_F(SoundObjects, AOnceOnlySoundKeepsOneInstanceThatFollowsItsObject)
{
	CSoundObject motor;
	CAssertWatch watch;
	ASSERT_TRUE(motor.InitFromODBName("Motor", tank));
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_EQ(motor.GetSoundKey(), Key("engine")) << "from the shared definition";
	EXPECT_TRUE(motor.IsOnce());
	EXPECT_FLOAT_EQ(motor.GetVolume(), 0.5f);
	EXPECT_EQ(motor.GetKeyHandle(), odb->OpenSubKey(tank, "Motor"));

	// The first argument is a pitch in octaves: frame 2 plays at 22050 × 2^0.2 ≈ 25329 Hz, and
	// frame 4 at volume 0.2 × 5 = 1.
	for (int frame = 0; frame < 5; ++frame) {
		motor.Play(0.1f * frame, base::SVector3D(float(frame), 0, 1), 0.2f * (frame + 1));
		EXPECT_TRUE(motor.IsPlaying());
		// The high 16 bits of a sound id are its channel; staying at 0 shows that each call moves
		// the same instance instead of starting another.
		EXPECT_EQ(motor.GetSoundId() >> 16, 0) << "one instance on channel 0";
		// Handle 8 belongs to 3D channel 0, and the samples are indexed from handle 1.
		const auto& s = backend->samples[k3DHandle - 1];
		EXPECT_FLOAT_EQ(s.position.x, float(frame));
		EXPECT_FLOAT_EQ(s.volume, 0.2f * (frame + 1)) << frame;
		EXPECT_NEAR(s.rate, 22050 * std::exp2(0.1 * frame), 1.0) << frame;
	}
	EXPECT_FALSE(sound->Get3DChannels()[1]->IsPlaying());
	motor.Stop();
	EXPECT_FALSE(motor.IsPlaying());
	EXPECT_FALSE(sound->Get3DChannels()[0]->IsPlaying());

	// In 2D, with the stored pitch and volume; the destructor ends it.
	{
		CSoundObject turret;
		turret.InitFromODBName("Turret", tank);
		turret.Play();
		// The second Play finds the once-only instance still playing, so only one 2D channel
		// plays.
		turret.Play();
		EXPECT_EQ(Playing2D(), 1);
		// Initialising again stops the once-only instance first.
		const int32_t before = turret.GetSoundId();
		turret.InitFromODBKey(odb->OpenSubKey(tank, "Turret"));
		EXPECT_FALSE(sound->IsPlaying(before));
		turret.Play();
	}
	// Leaving the block destroyed the turret, which stopped its instance.
	EXPECT_EQ(Playing2D(), 0);
}

TEST_F(SoundObjects, OtherSoundsRestartAndPlayOut)
{
	CSoundObject gun;
	gun.InitFromODBName("Gun", tank);
	EXPECT_FALSE(gun.IsOnce());
	EXPECT_FLOAT_EQ(gun.GetPitch(), 1.0f);
	// Not once-only: each Play takes another 2D channel, three in all.
	for (int shot = 0; shot < 3; ++shot)
		gun.Play();
	EXPECT_EQ(Playing2D(), 3);
	// A pitch of 1 octave doubles the 22050 Hz base rate.
	EXPECT_EQ(backend->samples[k2DHandle - 1].rate, 44100) << "its pitch";
	gun.Stop();
	EXPECT_TRUE(gun.IsPlaying()) << "Stop leaves it";
	EXPECT_EQ(Playing2D(), 3);
	// A pitch of exactly 0 leaves a new instance at its base rate.
	gun.Play(0.0f, 1.0f);
	EXPECT_EQ(Calls("SetSampleRate"), 3);
}

TEST_F(SoundObjects, ThePitchRangeFollowsAFactor)
{
	CSoundObjectPitch turret;
	turret.InitFromODBName("Turret", tank);
	// fOctaveLow and fOctaveHigh span -1 to 1, a range of 2.
	EXPECT_FLOAT_EQ(turret.GetLowestPitch(), -1.0f);
	EXPECT_FLOAT_EQ(turret.GetPitchRange(), 2.0f);
	CAssertWatch watch;
	// A factor of 0.5 maps into the range as -1 + 0.5 × 2 = 0 octaves, the base rate.
	turret.PlayWithEffectFactor(0.5f);
	EXPECT_EQ(backend->samples[k2DHandle - 1].rate, 22050) << "pitch 0";
	EXPECT_EQ(watch.Raised(), 0u);
	// 1.5 lies outside 0 to 1 and raises the assertion, yet is still applied: -1 + 1.5 × 2 = 2
	// octaves, so 22050 × 4 = 88200 Hz.
	turret.PlayWithEffectFactor(0.5f, 1.5f);
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"CSoundObjectPitch::PlayWithPitchFactor() Invalid Pitch value 1.5 "
	                                                  "Range from 0.0 to 1.0 is valid!"});
	EXPECT_EQ(backend->samples[k2DHandle - 1].rate, 88200) << "played all the same, at pitch 2";
	EXPECT_FLOAT_EQ(backend->samples[k2DHandle - 1].left, 0.5f);

	// Without "fOctaveLow" the pitch is the lowest, without "fOctaveHigh" no range.
	CSoundObjectPitch gun;
	gun.InitFromODBName("Gun", tank);
	EXPECT_FLOAT_EQ(gun.GetLowestPitch(), 1.0f);
	EXPECT_FLOAT_EQ(gun.GetPitchRange(), 0.0f);
}

TEST_F(SoundObjects, MissingRecordsAreReportedAndPlayNothing)
{
	struct SRow
	{
		const char* name;
		std::string assertion;
	};
	// Each broken record with the assertion its initialisation raises: a name missing from
	// SoundDesc, a sound the service does not know, a key without sSound, and a key that is not
	// under Tank.
	const SRow rows[] = {
	    {"Broken", "CSoundObject::GetDescKey() SoundDesc: Nowhere in ODB Root SoundDesc.xml not found! sName in ODB Root "
	               "Object Tank\\Broken is invalid!"},
	    {"Mute", "CSoundObject::InitFromODBKey() Sound with name nothing don't exist!"},
	    {"Empty", "CSoundObject::InitFromODBKey() No sSound Name found In Key Tank\\Empty!"},
	    {"Absent", "CSoundObject::InitFromODBName() Key Root:Tank Name:Absent not found!"},
	};
	for (const SRow& row : rows) {
		CSoundObject object;
		CAssertWatch watch;
		object.InitFromODBName(row.name, tank);
		EXPECT_TRUE(watch.Saw(row.assertion)) << row.name << ": " << watch.Last();
		EXPECT_FALSE(object.IsValid()) << row.name;
		// An invalid object plays nothing and keeps the id -1.
		object.Play();
		EXPECT_EQ(object.GetSoundId(), -1) << row.name;
		EXPECT_FALSE(object.IsPlaying()) << row.name;
	}
	CSoundObject untouched;
	untouched.InitFromODBName("Gun", tank);
	// A tolerant miss returns false and leaves the object on its earlier record, while a hit
	// replaces that record.
	EXPECT_FALSE(untouched.InitTolerantFromODBName("Absent", tank));
	EXPECT_EQ(untouched.GetSoundKey(), Key("shot")) << "a tolerant miss changes nothing";
	EXPECT_TRUE(untouched.InitTolerantFromODBName("Motor", tank));
	EXPECT_EQ(untouched.GetSoundKey(), Key("engine"));
}

TEST_F(SoundObjects, OnTheServerObjectsInitialiseSilently)
{
	// The server flag is saved here and restored at the end, so the fixtures after this one see
	// the original value.
	const bool saved = base::blGlobal.bIsServer;
	base::blGlobal.bIsServer = true;
	CDummySoundSystem silent;
	// A dummy system as the service: objects initialised against it stay invalid without raising
	// an assertion.
	ISoundSystem::m_pSingleton = &silent;
	CAssertWatch watch;
	CSoundObject gun;
	gun.InitFromODBName("Gun", tank);
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_FALSE(gun.IsValid());
	gun.Play();
	gun.Play(base::SVector3D(1, 2, 3));
	EXPECT_FALSE(gun.IsPlaying());
	ISoundSystem::m_pSingleton = sound.get();
	base::blGlobal.bIsServer = saved;
}

TEST_F(SoundObjects, ObjectsOutliveTheService)
{
	CSoundObject motor;
	motor.InitFromODBName("Motor", tank);
	motor.Play(base::SVector3D(1, 0, 0));
	ASSERT_TRUE(motor.IsPlaying());
	// Taken from the fixture's owner and handed to the instance mill so that DeleteSingleton ends
	// it; the fixture's pointer is now empty, so its teardown has nothing left to reset.
	auto* service = sound.release();
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, service);
	ISoundSystem::DeleteSingleton();
	EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
	// Nothing to play on, nothing to stop: no call reaches a freed service.
	motor.Play(base::SVector3D(2, 0, 0));
	EXPECT_FALSE(motor.IsPlaying());
	// An object initialised after the service is gone never gets a sound id.
	CSoundObject late;
	late.InitFromODBName("Gun", tank);
	late.Play();
	EXPECT_EQ(late.GetSoundId(), -1);
}
