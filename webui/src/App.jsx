export default function App() {
  return <div>VELLARIS</div>;
}
